/*
 * Declares the record for one entry of a broadcast list, made of plain values and shared pointers
 * to its nested records. A new object starts with zeros, false and empty texts, and construct()
 * replaces them from JSON. The getters only read what is stored, and those that return references
 * are valid no longer than the record itself.
 */
#pragma once

#include "OrbelBroadcastRubric.h"

#include "entitylib/auth/OrbelUser.h"
#include "entitylib/common/FrameActive.h"

#include <QMetaType>
#include <QString>
#include <memory>

namespace entitylib::broadcast {

// One broadcast of a list. rubric, frameActive and user are required members.
class OrbelBroadcast : public OrbelEntity {
public:
    OrbelBroadcast();

    // Built only from an element of a list; nothing is kept when a required member is missing.
    OrbelBroadcast& construct(const QJsonValue& object) override;
    QVariant to_variant() override;

    int id() const { return _id; }
    // Null until construct() has succeeded, as are frame() and user().
    const OrbelBroadcastRubricPtr& rubric() const { return _rubric; }
    const QString& page() const { return _page; }
    const QString& ticket() const { return _ticket; }
    bool visible() const { return _visible; }
    bool has_pass() const { return _has_pass; }
    const common::FrameActivePtr& frame() const { return _frame; }
    int state() const { return _state; }
    const auth::OrbelUserPtr& user() const { return _user; }
    int view_count() const { return _view_count; }
    const QString& title() const { return _title; }
    int play_status() const { return _play_status; }
    // In seconds, from the reply's lengthSeconds.
    int length_s() const { return _length_s; }
    const QString& description() const { return _description; }

private:
    int _id = 0;
    OrbelBroadcastRubricPtr _rubric;
    QString _page;
    QString _ticket;
    bool _visible = false;
    bool _has_pass = false;
    common::FrameActivePtr _frame;
    int _state = 0;
    auth::OrbelUserPtr _user;
    int _view_count = 0;
    QString _title;
    int _play_status = 0;
    int _length_s = 0;
    QString _description;
};

using OrbelBroadcastPtr = std::shared_ptr<OrbelBroadcast>;

} // namespace entitylib::broadcast

// Stands outside the namespaces because the macro specialises a template of Qt's own.
Q_DECLARE_METATYPE(entitylib::broadcast::OrbelBroadcastPtr)
