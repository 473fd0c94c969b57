#pragma once

#include "DataProviderState.h"
#include "IDataProvider.h"

#include <QMetaType>
#include <optional>

namespace app {

// The remembered site login and password. No screen uses it; the login
// screen reads the session model.
class LoginDataProvider : public IDataProvider {
public:
    const QString& state() const override { return _state; }
    // Reads the remembered pair; resolved at once with the provider.
    kit::DeferredPtr init() override;
    // Writes the pair back; resolved at once with the provider, or, when the
    // store keeps either of them not, with no value and {"error": which}.
    kit::DeferredPtr save() override;
    bool edit() override;
    void clean() override;
    void add_observer(IProviderObserver*) override {}
    std::optional<QString> field_name() const { return std::nullopt; }

    const std::optional<QString>& login() const { return _login; }
    void set_login(const std::optional<QString>& login);
    const std::optional<QString>& pass() const { return _pass; }
    void set_pass(const std::optional<QString>& pass);

    // Lets tests and callers see the refusal of edit() while an operation runs.
    void set_state_for_tests(const QString& state) { _state = state; }

private:
    kit::DeferredPtr resolved_with_self();

    QString _state = DataProviderState::CLEAN;
    std::optional<QString> _login;
    std::optional<QString> _pass;
};

} // namespace app

Q_DECLARE_METATYPE(app::LoginDataProvider*)
