#pragma once

#include "platform/Event.h"

#include <QObject>
#include <QStringList>

namespace {

// The types of the events it was given, in order.
class Journal : public QObject {
public:
    void on_event(platform::Event& e) { types.append(e.type()); }
    QStringList types;
};

} // namespace
