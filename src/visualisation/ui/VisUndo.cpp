#include "visualisation/ui/VisUndo.h"

#include "common/Translate.h"
#include "visualisation/ui/ResizingNodes.h"
#include "visualisation/ui/VisConfig.h"
#include "visualisation/ui/VisObjects.h"

#include <QWidget>

namespace mervalo {

std::uint64_t UidAbove(const TVisConfig &config, const TObjVis &object) {
    const QObjectList &children = config.Area->children();
    bool found = false;
    for (QObject *child : children) {
        if (!found) {
            found = child == object.Control();
            continue;
        }
        if (const TObjVis *above = config.ObjectOf(child)) return above->Uid;
    }
    return 0;
}

namespace {

void Changed(TVisConfig *config) {
    config->UpdateExtent();
    config->Frame->ObjectsChanged();
}

}  // namespace

TGeometryCommand::TGeometryCommand(TVisConfig *config, std::uint64_t uid, const QRect &from, const QRect &to,
                                   const QString &text)
    : QUndoCommand(text), config_(config), uid_(uid), from_(from), to_(to) {}

void TGeometryCommand::Set(const QRect &r) {
    TObjVis *o = config_->FindUid(uid_);
    if (!o) return;
    o->Control()->setGeometry(r);
    if (config_->ResizeNodes->Attached() == o->Control()) config_->ResizeNodes->Place();
    Changed(config_);
}

void TGeometryCommand::undo() { Set(from_); }

void TGeometryCommand::redo() {
    if (first_) {
        first_ = false;
        return;
    }
    Set(to_);
}

TPresenceCommand::TPresenceCommand(TVisConfig *config, TObjVis *object, const QString &text, QUndoCommand *parent)
    : QUndoCommand(text, parent), config_(config), snapshot_(object->Snapshot()), uid_(object->Uid) {}

void TPresenceCommand::TakeAway(bool hideHandles) {
    if (TObjVis *o = config_->FindUid(uid_)) {
        snapshot_ = o->Snapshot();
        above_ = UidAbove(*config_, *o);
        if (hideHandles) config_->ResizeNodes->Show(false);
        config_->RemoveObject(o);
    }
    Changed(config_);
}

void TPresenceCommand::BringBack() {
    config_->Restore(snapshot_, uid_, above_);
    Changed(config_);
}

TAddCommand::TAddCommand(TVisConfig *config, TObjVis *object, QUndoCommand *parent)
    : TPresenceCommand(config, object, Translate("Add object"), parent) {}

void TAddCommand::undo() { TakeAway(false); }

void TAddCommand::redo() {
    if (first_) {
        first_ = false;
        return;
    }
    BringBack();
}

TRemoveCommand::TRemoveCommand(TVisConfig *config, TObjVis *object, QUndoCommand *parent)
    : TPresenceCommand(config, object, Translate("Remove object"), parent) {
    above_ = UidAbove(*config, *object);
}

void TRemoveCommand::undo() { BringBack(); }

void TRemoveCommand::redo() { TakeAway(true); }

}  // namespace mervalo
