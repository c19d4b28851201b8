// Change notifications (inotify) on the projects root and on the project
// folders, for the files the project listing is made of: the folder names
// of the root and each folder's "project.json", "params.json" and
// ".project-preview.png". The kernel queues an event before the change's
// system call returns, so a change made before takeChanges() is always seen
// by it. Where the watch cannot tell (no inotify, a watch refused, the event
// queue overflowed) it reports a change, and the caller reads the files again.
#pragma once

#include <string>

namespace kor::app {

class FolderWatch {
public:
    FolderWatch() = default;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch();

    // Reads the events queued so far without waiting: true when one of them
    // may change the listing, when the watch cannot tell, or when
    // markChanged() was called since the last call. Starts watching root on
    // its first call.
    bool takeChanges(const std::string& root);
    // Watches a project folder; call it before the folder's files are read.
    void watchProject(const std::string& folder);
    // The files were not all read: the next takeChanges() reports a change.
    void markChanged() { changed_ = true; }

private:
    void drain();

    int fd_ = -1;
    int rootWatch_ = -1;
    bool started_ = false;
    bool changed_ = true;
    bool blind_ = false; // a project folder is not watched
};

} // namespace kor::app
