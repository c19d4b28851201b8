#!/bin/sh
# The delta update of an installed Ombrelix, in two runs.
#   prepare: update_file_delta.sh -PrepareOnly -InstallDir DIR -PatchUrl URL
#            -ManifestUrl URL -ExpectedBaseVersion V -PatchSha256 HEX
#     Downloads the manifest and the patch over https only, checks the
#     patch's SHA-256 against -PatchSha256 and against the manifest's
#     "patch_sha256", and the manifest's "base_version" against the expected
#     one, then unpacks the patch (a tar archive of the files to replace,
#     relative paths only) into a new prepared folder, whose path it prints.
#     With -PatchFile FILE (a download the updater made) the patch is read
#     from FILE instead of being fetched; the same checks apply to it.
#     Failures print one line on standard error and exit 1.
#   launch:  update_file_delta.sh -PreparedDir DIR -InstallDir DIR
#            -ExpectedBaseVersion V -ProcessId PID
#     Waits for the shell (PID) to end, then copies the prepared files over
#     the install folder. Its output goes to the prepared folder's launcher.log.
set -eu

prepare=0 install_dir= patch_url= manifest_url= base_version= patch_sha= patch_file= prepared_dir= process_id=
while [ $# -gt 0 ]; do
    case "$1" in
    -PrepareOnly) prepare=1; shift ;;
    -InstallDir) install_dir=$2; shift 2 ;;
    -PatchUrl) patch_url=$2; shift 2 ;;
    -ManifestUrl) manifest_url=$2; shift 2 ;;
    -ExpectedBaseVersion) base_version=$2; shift 2 ;;
    -PatchSha256) patch_sha=$2; shift 2 ;;
    -PatchFile) patch_file=$2; shift 2 ;;
    -PreparedDir) prepared_dir=$2; shift 2 ;;
    -ProcessId) process_id=$2; shift 2 ;;
    *) echo "unknown parameter $1" >&2; exit 1 ;;
    esac
done

fail() { echo "$*" >&2; exit 1; }

if [ "$prepare" = 1 ]; then
    [ -n "$patch_sha" ] || fail "File update checksum is missing"
    [ -d "$install_dir" ] || fail "install folder $install_dir does not exist"
    work=$(mktemp -d "${TMPDIR:-/tmp}/ombrelix-update.XXXXXX")
    fetch() { curl --fail --silent --show-error --location --proto '=https' --proto-redir '=https' -o "$2" "$1" 2>&1; }
    if [ -n "$patch_file" ]; then
        cp "$patch_file" "$work/patch.tar" || fail "the downloaded patch $patch_file cannot be read"
    else
        out=$(fetch "$patch_url" "$work/patch.tar") || fail "patch download failed: $out"
    fi
    actual=$(sha256sum "$work/patch.tar" | cut -d' ' -f1)
    wanted=$(printf '%s' "$patch_sha" | tr 'A-F' 'a-f' | tr -d ' \t\r\n')
    [ "$actual" = "$wanted" ] || fail "patch checksum mismatch"
    out=$(fetch "$manifest_url" "$work/manifest.json") || fail "manifest download failed: $out"
    [ "$(jq -r '.patch_sha256 // empty' "$work/manifest.json" | tr 'A-F' 'a-f')" = "$actual" ] ||
        fail "the manifest does not name this patch"
    [ "$(jq -r '.base_version // empty' "$work/manifest.json")" = "$base_version" ] ||
        fail "the patch does not apply to version $base_version"
    # Members must stay inside the folder: no absolute names, no "..".
    if tar -tf "$work/patch.tar" | grep -E '(^/|(^|/)\.\.(/|$))' >/dev/null; then
        fail "the patch holds a path outside its folder"
    fi
    mkdir "$work/files"
    tar -xf "$work/patch.tar" -C "$work/files" --no-same-owner --no-overwrite-dir || fail "the patch does not unpack"
    cp "$0" "$work/update_file_delta.sh"
    printf '%s\n' "$work"
    exit 0
fi

[ -d "$prepared_dir/files" ] || fail "prepared folder $prepared_dir holds no files"
[ -d "$install_dir" ] || fail "install folder $install_dir does not exist"
echo "waiting for process $process_id to end"
while kill -0 "$process_id" 2>/dev/null; do sleep 0.2; done
echo "applying the update to $install_dir (from version $base_version)"
cp -R "$prepared_dir/files/." "$install_dir/"
echo "update applied"
