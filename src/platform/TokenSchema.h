#pragma once

// The Secret Service schema under which the sign-in token is kept (Linux only). Shared by the
// credential store and the tests that look into the keyring on their own.

#include <libsecret/secret.h>

namespace vexlo
{
inline const SecretSchema& tokenSchema()
{
    static const SecretSchema schema = []
    {
        SecretSchema s {};
        s.name = "com.dorv.vexlo.SignInToken";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return schema;
}
} // namespace vexlo
