#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <exception>
#include <memory>

namespace kit {

// The error object of a deferred pipeline: what a callback throws, or a value
// of this type that a callback returns. Records with an error field that
// producers pass as error values are ordinary values, not this.
struct DeferError {
    QString name;
    QString message;

    friend bool operator==(const DeferError&, const DeferError&) = default;
};

// Turns an exception caught from a callback into the error object that
// travels down the pipeline.
DeferError error_from_exception(std::exception_ptr exception);

// None, false, zero, NaN, the empty text and a null shared pointer are absent.
bool is_present(const QVariant& value);

bool is_error(const QVariant& value);

// Compact JSON text of a value, as the diagnostic log shows it. Types that
// are not JSON-like give their registered QJsonValue conversion, else {}.
QString json_text(const QVariant& value);

// Lets a record type travel as std::shared_ptr<T> with a null pointer
// counting as absent. T's shared pointer must be a declared metatype.
template <class T>
void register_shared_value() {
    using Ptr = std::shared_ptr<T>;
    if (!QMetaType::hasRegisteredConverterFunction<Ptr, bool>())
        QMetaType::registerConverter<Ptr, bool>([](const Ptr& p) { return p != nullptr; });
}

} // namespace kit

Q_DECLARE_METATYPE(kit::DeferError)
