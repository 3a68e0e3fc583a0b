#include "platform/CredentialStore.h"

#if VEXLO_HAS_LIBSECRET
#include <libsecret/secret.h>

#include "platform/TokenSchema.h"
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#endif

namespace vexlo
{

CredentialStore::CredentialStore()
    : CredentialStore (Options {})
{
}

CredentialStore::CredentialStore (Options o)
    : options (std::move (o))
{
}

juce::String CredentialStore::read() const { return fetch().value_or (juce::String()); }

#if VEXLO_HAS_LIBSECRET

namespace
{

struct Outcome
{
    bool ok = false;
    juce::String token;
};

// GLib would otherwise fall back to spawning dbus-launch when no session bus is configured;
// a plug-in must never start processes of its own just to find out that there is no store.
bool sessionBusConfigured()
{
    if (const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != 0)
        return true;

    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
    {
        struct stat info;
        const auto socketPath = std::string (runtime) + "/bus";
        return ::stat (socketPath.c_str(), &info) == 0 && S_ISSOCK (info.st_mode);
    }

    return false;
}

struct GErrorHolder
{
    GError* error = nullptr;
    ~GErrorHolder() { g_clear_error (&error); }
};

// Opens a private proxy of the Secret Service (not libsecret's process-wide one, which other
// code in the host may share). Null on failure.
SecretService* openService (GCancellable* cancellable)
{
    GErrorHolder status;

    if (auto* bus = g_bus_get_sync (G_BUS_TYPE_SESSION, cancellable, &status.error))
    {
        // The shared connection would otherwise raise SIGTERM in the host when the bus goes away.
        g_dbus_connection_set_exit_on_close (bus, FALSE);
        g_object_unref (bus);
    }
    else
    {
        return nullptr;
    }

    return secret_service_open_sync (SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable,
                                     &status.error);
}

GHashTable* tokenAttributes (const std::string& service)
{
    return secret_attributes_build (&vexlo::tokenSchema(), "service", service.c_str(), nullptr);
}

Outcome readToken (const std::string& service, GCancellable* cancellable)
{
    Outcome outcome;
    auto* secrets = openService (cancellable);

    if (secrets == nullptr)
        return outcome;

    GErrorHolder status;
    auto* attributes = tokenAttributes (service);

    // No SECRET_SEARCH_UNLOCK: a locked item reads as no token instead of raising a prompt.
    auto* items = secret_service_search_sync (secrets, &vexlo::tokenSchema(), attributes,
                                              (SecretSearchFlags) (SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              cancellable, &status.error);
    outcome.ok = status.error == nullptr;

    for (auto* it = items; it != nullptr; it = it->next)
    {
        auto* item = static_cast<SecretItem*> (it->data);

        if (secret_item_get_locked (item))
            continue;

        if (auto* value = secret_item_get_secret (item))
        {
            gsize size = 0;
            const auto* bytes = secret_value_get (value, &size);
            outcome.token = juce::String::fromUTF8 (bytes, (int) size);
            secret_value_unref (value);
            break;
        }
    }

    g_list_free_full (items, g_object_unref);
    g_hash_table_unref (attributes);
    g_object_unref (secrets);
    return outcome;
}

Outcome writeToken (const std::string& service, const std::string& token, GCancellable* cancellable)
{
    Outcome outcome;
    auto* secrets = openService (cancellable);

    if (secrets == nullptr)
        return outcome;

    GErrorHolder status;
    auto* attributes = tokenAttributes (service);

    if (token.empty())
    {
        // Removes the unlocked items only; a locked one cannot be read either.
        secret_service_clear_sync (secrets, &vexlo::tokenSchema(), attributes, cancellable, &status.error);
        outcome.ok = status.error == nullptr;
    }
    else if (auto* collection = secret_collection_for_alias_sync (secrets, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, cancellable, &status.error))
    {
        // Storing into a locked or missing keyring would ask the user for a password; the
        // token then stays in memory for the session instead.
        if (!secret_collection_get_locked (collection))
        {
            auto* value = secret_value_new (token.data(), (gssize) token.size(), "text/plain");
            outcome.ok = secret_service_store_sync (secrets, &vexlo::tokenSchema(), attributes,
                                                    g_dbus_proxy_get_object_path (G_DBUS_PROXY (collection)),
                                                    "DorvVexlo sign-in", value, cancellable, &status.error) != FALSE;
            secret_value_unref (value);
        }

        g_object_unref (collection);
    }

    g_hash_table_unref (attributes);
    g_object_unref (secrets);
    return outcome;
}

// Runs `work` on a worker thread with a main context of its own and gives up at the deadline:
// the cancellable is cancelled then, and a worker that still does not return is left to finish
// alone (it owns everything it touches), so the caller never waits much longer than timeoutMs.
// Set when a call ran into its deadline: a store that hung once is not waited for again in
// this process.
std::atomic<bool> unresponsive { false };

Outcome runBounded (int timeoutMs, std::function<Outcome (GCancellable*)> work)
{
    if (unresponsive.load() || !sessionBusConfigured())
        return {};

    struct Job
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        Outcome outcome;
        GCancellable* cancellable = g_cancellable_new();

        ~Job() { g_object_unref (cancellable); }
    };

    auto job = std::make_shared<Job>();

    std::thread worker (
        [job, work = std::move (work)]
        {
            auto* context = g_main_context_new();
            g_main_context_push_thread_default (context);
            auto outcome = work (job->cancellable);
            g_main_context_pop_thread_default (context);
            g_main_context_unref (context);

            const std::lock_guard<std::mutex> lock (job->mutex);
            job->outcome = std::move (outcome);
            job->done = true;
            job->finished.notify_all();
        });

    std::unique_lock<std::mutex> lock (job->mutex);
    const auto isDone = [&job] { return job->done; };

    if (!job->finished.wait_for (lock, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), isDone))
    {
        unresponsive = true;
        g_cancellable_cancel (job->cancellable);

        if (!job->finished.wait_for (lock, std::chrono::milliseconds (250), isDone))
        {
            lock.unlock();
            worker.detach();
            return {};
        }

        job->outcome = {};
    }

    auto outcome = job->outcome;
    lock.unlock();
    worker.join();
    return outcome;
}

} // namespace

std::optional<juce::String> CredentialStore::fetch() const
{
    const auto service = options.service.toStdString();
    auto outcome = runBounded (options.timeoutMs, [service] (GCancellable* c) { return readToken (service, c); });

    if (!outcome.ok)
        return std::nullopt;

    return outcome.token;
}

bool CredentialStore::write (const juce::String& token) const
{
    const auto service = options.service.toStdString();
    const auto text = token.toStdString();
    return runBounded (options.timeoutMs, [service, text] (GCancellable* c) { return writeToken (service, text, c); })
        .ok;
}

void CredentialStore::forgetUnresponsiveStoreForTests() { unresponsive = false; }

#else

// No credential store on this system: the token lives in State's memory for the session.
std::optional<juce::String> CredentialStore::fetch() const { return std::nullopt; }

bool CredentialStore::write (const juce::String&) const { return false; }

void CredentialStore::forgetUnresponsiveStoreForTests() {}

#endif

} // namespace vexlo
