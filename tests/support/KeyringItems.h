#pragma once

// An independent look into the keyring: the items under a service name, read with libsecret
// directly, without the credential store under test. Shared by the test runner and the child
// process of tests/support/StateChild.cpp (which looks into keyrings of its own).
#include <JuceHeader.h>

#include <libsecret/secret.h>

#include "platform/TokenSchema.h"

#include <string>
#include <vector>

namespace vexlo::testing
{
// One item as the keyring holds it.
struct KeyringItem
{
    bool locked = false;
    std::string secret;
};

inline std::vector<KeyringItem> keyringItems (const juce::String& service)
{
    const auto& schema = vexlo::tokenSchema();

    std::vector<KeyringItem> result;
    GError* error = nullptr;
    auto* secrets = secret_service_get_sync (SECRET_SERVICE_OPEN_SESSION, nullptr, &error);

    if (secrets == nullptr)
    {
        g_clear_error (&error);
        return result;
    }

    auto* attributes = secret_attributes_build (&schema, "service", service.toRawUTF8(), nullptr);
    auto* items = secret_service_search_sync (secrets, &schema, attributes,
                                              (SecretSearchFlags) (SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &error);
    g_clear_error (&error);

    for (auto* it = items; it != nullptr; it = it->next)
    {
        auto* item = static_cast<SecretItem*> (it->data);
        KeyringItem entry;
        entry.locked = secret_item_get_locked (item);

        if (auto* value = secret_item_get_secret (item))
        {
            gsize size = 0;
            const auto* bytes = secret_value_get (value, &size);
            entry.secret.assign (bytes, size);
            secret_value_unref (value);
        }

        result.push_back (entry);
    }

    g_list_free_full (items, g_object_unref);
    g_hash_table_unref (attributes);
    g_object_unref (secrets);
    return result;
}
} // namespace vexlo::testing
