#pragma once

#include "FbRequest.h"

#include <QString>

namespace app {

// What the application knows of the user's Facebook account during a run and
// the addresses of Facebook's dialogs. The login, the post and the session
// kept between runs belong to the Facebook client (platform::FbClient).
class FbApi {
public:
    // Use the static operations; the constructor fails for anyone but the class.
    explicit FbApi(const void* token);

    static QString app_id(); // a setting
    static QString login_url();
    static QString share_url();
    static QString logout_url();
    static QString redirect_url();

    static FbRequest create_login_request();
    static FbRequest create_share_request();

    // Ends the Facebook client's session when there is a token, and forgets
    // the token and the shared flag.
    static void logout();

    static QString access_token();
    static void set_access_token(const QString& token);
    static bool shared();
    static void set_shared(bool shared);

    // At exit: a client that has been used logs out and goes.
    static void dispose();
    static void reset_for_tests();

private:
    static FbApi* inst();

    QString _access_token;
    bool _shared = false;
};

} // namespace app
