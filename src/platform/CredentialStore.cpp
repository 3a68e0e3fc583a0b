#include "platform/CredentialStore.h"

#if VEXLO_HAS_LIBSECRET
#include <libsecret/secret.h>

#include "platform/TokenSchema.h"
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>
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

// libsecret and the GLib it stands on are loaded on first use, not linked: a host that only scans
// the plug-in, or a session that never signs in, pays nothing for them. They stay loaded for the
// rest of the process (RTLD_NODELETE): GLib's type system and D-Bus threads cannot be unloaded.
struct Secret
{
    // GLib, GIO, GObject
    void (*g_error_free) (GError*);
    void (*g_object_unref) (gpointer);
    void (*g_list_free_full) (GList*, GDestroyNotify);
    void (*g_hash_table_unref) (GHashTable*);
    GCancellable* (*g_cancellable_new)();
    void (*g_cancellable_cancel) (GCancellable*);
    GMainContext* (*g_main_context_new)();
    void (*g_main_context_push_thread_default) (GMainContext*);
    void (*g_main_context_pop_thread_default) (GMainContext*);
    void (*g_main_context_unref) (GMainContext*);
    GDBusConnection* (*g_bus_get_sync) (GBusType, GCancellable*, GError**);
    void (*g_dbus_connection_set_exit_on_close) (GDBusConnection*, gboolean);
    const gchar* (*g_dbus_proxy_get_object_path) (GDBusProxy*);
    // libsecret
    GType (*secret_service_get_type)();
    SecretService* (*secret_service_open_sync) (GType, const gchar*, SecretServiceFlags, GCancellable*, GError**);
    GHashTable* (*secret_attributes_build) (const SecretSchema*, ...);
    GList* (*secret_service_search_sync) (SecretService*, const SecretSchema*, GHashTable*, SecretSearchFlags,
                                          GCancellable*, GError**);
    gboolean (*secret_item_get_locked) (SecretItem*);
    SecretValue* (*secret_item_get_secret) (SecretItem*);
    const gchar* (*secret_value_get) (SecretValue*, gsize*);
    void (*secret_value_unref) (gpointer);
    gboolean (*secret_service_clear_sync) (SecretService*, const SecretSchema*, GHashTable*, GCancellable*, GError**);
    SecretCollection* (*secret_collection_for_alias_sync) (SecretService*, const gchar*, SecretCollectionFlags,
                                                           GCancellable*, GError**);
    gboolean (*secret_collection_get_locked) (SecretCollection*);
    SecretValue* (*secret_value_new) (const gchar*, gssize, const gchar*);
    gboolean (*secret_service_store_sync) (SecretService*, const SecretSchema*, GHashTable*, const gchar*, const gchar*,
                                           SecretValue*, GCancellable*, GError**);

    // Null when libsecret (or one of its functions) is not there: no store, as without a session bus.
    static const Secret* load()
    {
        static const std::unique_ptr<Secret> loaded = []() -> std::unique_ptr<Secret>
        {
            auto* library = ::dlopen ("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (library == nullptr)
                return nullptr;

            auto api = std::make_unique<Secret>();
            bool complete = true;
            // dlsym on libsecret's handle also finds the GLib functions, in the libraries it loaded.
            const auto bind = [&] (auto& function, const char* name)
            {
                function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (::dlsym (library, name));
                complete = complete && function != nullptr;
            };
#define VEXLO_BIND(name) bind (api->name, #name)
            VEXLO_BIND (g_error_free);
            VEXLO_BIND (g_object_unref);
            VEXLO_BIND (g_list_free_full);
            VEXLO_BIND (g_hash_table_unref);
            VEXLO_BIND (g_cancellable_new);
            VEXLO_BIND (g_cancellable_cancel);
            VEXLO_BIND (g_main_context_new);
            VEXLO_BIND (g_main_context_push_thread_default);
            VEXLO_BIND (g_main_context_pop_thread_default);
            VEXLO_BIND (g_main_context_unref);
            VEXLO_BIND (g_bus_get_sync);
            VEXLO_BIND (g_dbus_connection_set_exit_on_close);
            VEXLO_BIND (g_dbus_proxy_get_object_path);
            VEXLO_BIND (secret_service_get_type);
            VEXLO_BIND (secret_service_open_sync);
            VEXLO_BIND (secret_attributes_build);
            VEXLO_BIND (secret_service_search_sync);
            VEXLO_BIND (secret_item_get_locked);
            VEXLO_BIND (secret_item_get_secret);
            VEXLO_BIND (secret_value_get);
            VEXLO_BIND (secret_value_unref);
            VEXLO_BIND (secret_service_clear_sync);
            VEXLO_BIND (secret_collection_for_alias_sync);
            VEXLO_BIND (secret_collection_get_locked);
            VEXLO_BIND (secret_value_new);
            VEXLO_BIND (secret_service_store_sync);
#undef VEXLO_BIND
            return complete ? std::move (api) : nullptr;
        }();
        return loaded.get();
    }
};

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
    explicit GErrorHolder (const Secret& s)
        : api (s)
    {
    }
    ~GErrorHolder()
    {
        if (error != nullptr)
            api.g_error_free (error);
    }

    const Secret& api;
    GError* error = nullptr;
};

// Opens a private proxy of the Secret Service (not libsecret's process-wide one, which other
// code in the host may share). Null on failure.
SecretService* openService (const Secret& api, GCancellable* cancellable)
{
    GErrorHolder status (api);

    if (auto* bus = api.g_bus_get_sync (G_BUS_TYPE_SESSION, cancellable, &status.error))
    {
        // The shared connection would otherwise raise SIGTERM in the host when the bus goes away.
        api.g_dbus_connection_set_exit_on_close (bus, FALSE);
        api.g_object_unref (bus);
    }
    else
    {
        return nullptr;
    }

    return api.secret_service_open_sync (api.secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                         cancellable, &status.error);
}

GHashTable* tokenAttributes (const Secret& api, const std::string& service)
{
    return api.secret_attributes_build (&vexlo::tokenSchema(), "service", service.c_str(), nullptr);
}

Outcome readToken (const Secret& api, const std::string& service, GCancellable* cancellable)
{
    Outcome outcome;
    auto* secrets = openService (api, cancellable);

    if (secrets == nullptr)
        return outcome;

    GErrorHolder status (api);
    auto* attributes = tokenAttributes (api, service);

    // No SECRET_SEARCH_UNLOCK: a locked item reads as no token instead of raising a prompt.
    auto* items = api.secret_service_search_sync (secrets, &vexlo::tokenSchema(), attributes,
                                                  (SecretSearchFlags) (SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                                  cancellable, &status.error);
    outcome.ok = status.error == nullptr;

    for (auto* it = items; it != nullptr; it = it->next)
    {
        auto* item = static_cast<SecretItem*> (it->data);

        if (api.secret_item_get_locked (item))
            continue;

        if (auto* value = api.secret_item_get_secret (item))
        {
            gsize size = 0;
            const auto* bytes = api.secret_value_get (value, &size);
            outcome.token = juce::String::fromUTF8 (bytes, (int) size);
            api.secret_value_unref (value);
            break;
        }
    }

    api.g_list_free_full (items, api.g_object_unref);
    api.g_hash_table_unref (attributes);
    api.g_object_unref (secrets);
    return outcome;
}

Outcome writeToken (const Secret& api, const std::string& service, const std::string& token, GCancellable* cancellable)
{
    Outcome outcome;
    auto* secrets = openService (api, cancellable);

    if (secrets == nullptr)
        return outcome;

    GErrorHolder status (api);
    auto* attributes = tokenAttributes (api, service);

    if (token.empty())
    {
        // libsecret passes over locked items without an error: the clear counts only once no item
        // is left, so that a sign-out made while the keyring is locked is tried again at the next save.
        api.secret_service_clear_sync (secrets, &vexlo::tokenSchema(), attributes, cancellable, &status.error);
        if (status.error == nullptr)
        {
            auto* left = api.secret_service_search_sync (secrets, &vexlo::tokenSchema(), attributes, SECRET_SEARCH_ALL,
                                                         cancellable, &status.error);
            outcome.ok = status.error == nullptr && left == nullptr;
            api.g_list_free_full (left, api.g_object_unref);
        }
    }
    else if (auto* collection = api.secret_collection_for_alias_sync (
                 secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &status.error))
    {
        // Storing into a locked or missing keyring would ask the user for a password; the
        // token then stays in memory for the session instead.
        if (!api.secret_collection_get_locked (collection))
        {
            auto* value = api.secret_value_new (token.data(), (gssize) token.size(), "text/plain");
            // A collection is a D-Bus proxy (its GObject parent).
            const auto* path = api.g_dbus_proxy_get_object_path (reinterpret_cast<GDBusProxy*> (collection));
            outcome.ok =
                api.secret_service_store_sync (secrets, &vexlo::tokenSchema(), attributes, path, "DorvVexlo sign-in",
                                               value, cancellable, &status.error) != FALSE;
            api.secret_value_unref (value);
        }

        api.g_object_unref (collection);
    }

    api.g_hash_table_unref (attributes);
    api.g_object_unref (secrets);
    return outcome;
}

// Set when a call ran into its deadline: a store that hung once is not waited for again in
// this process.
std::atomic<bool> unresponsive { false };

struct Job
{
    explicit Job (const Secret& s)
        : api (s)
        , cancellable (s.g_cancellable_new())
    {
    }
    ~Job() { api.g_object_unref (cancellable); }

    const Secret& api;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    Outcome outcome;
    GCancellable* cancellable;
};

// Workers that outlived their call's deadline, kept so that they can still be waited for before
// the library is unloaded (waitForWorkers).
struct Straggler
{
    std::thread thread;
    std::shared_ptr<Job> job;
};
std::mutex stragglersMutex;
std::vector<Straggler> stragglers;

// Runs `work` on a worker thread with a main context of its own and gives up at the deadline:
// the cancellable is cancelled then, and a worker that still does not return is left to finish
// alone (it owns everything it touches), so the caller never waits much longer than timeoutMs.
Outcome runBounded (int timeoutMs, std::function<Outcome (const Secret&, GCancellable*)> work)
{
    if (unresponsive.load() || !sessionBusConfigured())
        return {};

    const auto* api = Secret::load();
    if (api == nullptr)
        return {};

    auto job = std::make_shared<Job> (*api);

    std::thread worker (
        [job, api, work = std::move (work)]
        {
            auto* context = api->g_main_context_new();
            api->g_main_context_push_thread_default (context);
            auto outcome = work (*api, job->cancellable);
            api->g_main_context_pop_thread_default (context);
            api->g_main_context_unref (context);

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
        api->g_cancellable_cancel (job->cancellable);

        if (!job->finished.wait_for (lock, std::chrono::milliseconds (250), isDone))
        {
            lock.unlock();
            const std::lock_guard<std::mutex> keep (stragglersMutex);
            stragglers.push_back ({ std::move (worker), job });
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

bool CredentialStore::waitForWorkers (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));
    const std::lock_guard<std::mutex> keep (stragglersMutex);

    for (auto it = stragglers.begin(); it != stragglers.end();)
    {
        bool done = false;
        {
            std::unique_lock<std::mutex> lock (it->job->mutex);
            done = it->job->finished.wait_until (lock, deadline, [&job = *it->job] { return job.done; });
        }

        if (done)
        {
            it->thread.join();
            it = stragglers.erase (it);
        }
        else
        {
            ++it;
        }
    }
    return stragglers.empty();
}

std::optional<juce::String> CredentialStore::fetch() const
{
    const auto service = options.service.toStdString();
    auto outcome = runBounded (options.timeoutMs,
                               [service] (const Secret& api, GCancellable* c) { return readToken (api, service, c); });

    if (!outcome.ok)
        return std::nullopt;

    return outcome.token;
}

bool CredentialStore::write (const juce::String& token) const
{
    const auto service = options.service.toStdString();
    const auto text = token.toStdString();
    return runBounded (options.timeoutMs, [service, text] (const Secret& api, GCancellable* c)
                       { return writeToken (api, service, text, c); })
        .ok;
}

void CredentialStore::forgetUnresponsiveStoreForTests() { unresponsive = false; }

#else

// No credential store on this system: the token lives in State's memory for the session.
std::optional<juce::String> CredentialStore::fetch() const { return std::nullopt; }

bool CredentialStore::write (const juce::String&) const { return false; }

bool CredentialStore::waitForWorkers (int) { return true; }

void CredentialStore::forgetUnresponsiveStoreForTests() {}

#endif

} // namespace vexlo
