// The AI key's store (see AIKeyStorage.h): the Secret Service through
// libsecret, or the process's memory.
#include "AIKeyStorage.h"
#include "AISettings.h"

#include "Logger.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kor::app {

namespace {

const SecretSchema* keySchema()
{
    static const SecretSchema schema = {"org.ombrelix.AIKey",
                                        SECRET_SCHEMA_NONE,
                                        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

constexpr const char* kApplication = "ombrelix";
constexpr const char* kEntry = "ai-api-key";
constexpr const char* kLabel = "Ombrelix AI service key";

// What one call to the service gave: ok, and the key a lookup found.
struct Outcome {
    bool ok = false;
    std::optional<std::string> key;
    std::string error;
};

std::string takeError(GError* error)
{
    std::string text = error && error->message ? error->message : "unknown failure";
    if (error)
        g_error_free(error);
    return text;
}

// Runs call on a thread of its own and waits for it at most timeout. A call
// still running then is cancelled and left to end by itself; its outcome is
// dropped.
Outcome bounded(std::function<Outcome(GCancellable*)> call, std::chrono::milliseconds timeout)
{
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        Outcome outcome;
        GCancellable* cancellable = g_cancellable_new();
        ~Shared() { g_object_unref(cancellable); }
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call = std::move(call)] {
        Outcome o = call(shared->cancellable);
        std::lock_guard lock(shared->mu);
        shared->outcome = std::move(o);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock lock(shared->mu);
    if (!shared->cv.wait_for(lock, timeout, [&] { return shared->done; })) {
        g_cancellable_cancel(shared->cancellable);
        return {false, std::nullopt, "no answer within " + std::to_string(timeout.count()) + " ms"};
    }
    return std::move(shared->outcome);
}

Outcome lookupKey(GCancellable* cancellable)
{
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(keySchema(), cancellable, &error, "application",
                                               kApplication, "entry", kEntry, nullptr);
    if (error)
        return {false, std::nullopt, takeError(error)};
    Outcome o{true, std::nullopt, ""};
    if (found) {
        o.key = std::string(found);
        secret_password_free(found);
    }
    return o;
}

} // namespace

namespace {

// The process's one view of the service: unknown until the first call,
// then answering until a call fails.
struct ServiceState {
    std::mutex mu;
    bool asked = false;
    bool answers = false;
};
ServiceState& serviceState()
{
    static ServiceState state;
    return state;
}

constexpr std::chrono::seconds kCallLimit{3};

// Runs one call unless the service is known not to answer; false when it
// does not answer now (it is then not asked again).
bool callService(const std::function<Outcome(GCancellable*)>& call, Outcome& outcome)
{
    ServiceState& state = serviceState();
    std::lock_guard lock(state.mu);
    if (state.asked && !state.answers)
        return false;
    outcome = bounded(call, kCallLimit);
    if (!outcome.ok)
        Logger::default_logger().warn(
            "AI key: the Secret Service does not answer, the key is kept in memory only",
            {{"reason", outcome.error}});
    state.asked = true;
    state.answers = outcome.ok;
    return outcome.ok;
}

} // namespace

// The memory copy answers once this process set the key; without one the
// service is asked, so a key stored by an earlier process is found.
std::optional<std::string> aiKeyStore::get() const
{
    std::lock_guard lock(mu_);
    if (key_)
        return key_;
    Outcome o;
    if (callService(lookupKey, o))
        return std::move(o.key);
    return std::nullopt;
}

void aiKeyStore::set(const std::string& key)
{
    std::lock_guard lock(mu_);
    key_ = key;
    Outcome o;
    callService(
        [key](GCancellable* cancellable) {
            GError* error = nullptr;
            const gboolean stored = secret_password_store_sync(
                keySchema(), SECRET_COLLECTION_DEFAULT, kLabel, key.c_str(), cancellable, &error,
                "application", kApplication, "entry", kEntry, nullptr);
            if (error || !stored)
                return Outcome{false, std::nullopt, takeError(error)};
            return Outcome{true, std::nullopt, ""};
        },
        o);
}

void aiKeyStore::clear()
{
    std::lock_guard lock(mu_);
    key_.reset();
    Outcome o;
    callService(
        [](GCancellable* cancellable) {
            GError* error = nullptr;
            secret_password_clear_sync(keySchema(), cancellable, &error, "application",
                                       kApplication, "entry", kEntry, nullptr);
            if (error)
                return Outcome{false, std::nullopt, takeError(error)};
            return Outcome{true, std::nullopt, ""};
        },
        o);
}

const char* aiKeyStorageKind()
{
    ServiceState& state = serviceState();
    std::lock_guard lock(state.mu);
    return state.asked && state.answers ? "secret_service" : "memory";
}

} // namespace kor::app
