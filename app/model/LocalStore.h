#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace app {

// What the application keeps between runs, in the store "farlo_air": the last
// site user, the chosen camera and the mute setting in the plain store, the
// password only in the platform's credential store.
class LocalStore {
public:
    static inline const QString NAME = QStringLiteral("farlo_air");
    static inline const QString CURRENT_USER = QStringLiteral("current_user");
    static inline const QString CURRENT_PASS = QStringLiteral("current_pass");
    static inline const QString CURRENT_CAMERA = QStringLiteral("current_camera");
    static inline const QString MUTE = QStringLiteral("mute");

    static std::optional<QString> current_user();
    // The setters give write()'s answer; callers that do not look lose nothing.
    static bool set_current_user(const std::optional<QString>& login);
    static std::optional<QString> current_pass();
    static bool set_current_pass(const std::optional<QString>& password);
    static std::optional<QString> current_camera();
    static void set_current_camera(const std::optional<QString>& name);
    static bool mute();
    static void set_mute(bool mute);

    // The stored value, or none. The password key reads the credential store.
    static std::optional<QJsonValue> read(const QString& key);
    // Stores the value at once (none removes the key). A failure goes to the
    // debug output and is not raised; false tells a caller that wants to know.
    static bool write(const QString& key, const std::optional<QJsonValue>& value);

    // Closes the stores so that the next use opens them anew (tests).
    static void reset_for_tests();
};

} // namespace app
