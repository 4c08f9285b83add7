/*
 * Implements the undo commands on top of TVisConfig. Each step looks its object up by uid, so a
 * command still works after a removal was undone and the object restored. A geometry step finds
 * nothing to do when the object is gone. Edits are already made when their command is pushed, so
 * redo skips its first call; removal is the exception, removing on its first redo. Every step ends
 * by updating the extent and telling the frame that the objects changed.
 */
#include "visualisation/ui/VisUndo.h"

#include "common/Translate.h"
#include "visualisation/ui/ResizingNodes.h"
#include "visualisation/ui/VisConfig.h"
#include "visualisation/ui/VisObjects.h"

#include <QWidget>
#include <utility>

namespace mervalo {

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
    // Handles attached to this control are placed again around the new geometry.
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

// The snapshot and the neighbour above are retaken at removal time. A redo after an undo then
// keeps the object's latest state and stacking place. The extent and frame are refreshed even when
// no object is found.
void TPresenceCommand::TakeAway(bool hideHandles) {
    if (TObjVis *o = config_->FindUid(uid_)) {
        snapshot_ = o->Snapshot();
        above_ = config_->UidAbove(*o);
        if (hideHandles) config_->ResizeNodes->Show(false);
        config_->RemoveObject(o);
    }
    Changed(config_);
}

void TPresenceCommand::BringBack() {
    // The object is recreated from the snapshot under its own uid, placed relative to the
    // neighbour recorded in above_.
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
    // The neighbour above is recorded here, because the first redo removes the object.
    above_ = config->UidAbove(*object);
}

void TRemoveCommand::undo() { BringBack(); }

void TRemoveCommand::redo() { TakeAway(true); }

void TMadeEditCommand::undo() {
    Apply(false);
    Changed(config_);
}

void TMadeEditCommand::redo() {
    // std::exchange yields true only once, skipping the redo that QUndoStack runs on push.
    if (std::exchange(first_, false)) return;
    Apply(true);
    Changed(config_);
}

TStateCommand::TStateCommand(TVisConfig *config, std::uint64_t uid, const TVisObject &before, const TVisObject &after,
                             const QString &text)
    : TMadeEditCommand(config, text), uid_(uid), before_(before), after_(after) {}

// The object with this uid is replaced by whichever snapshot the direction selects.
void TStateCommand::Apply(bool after) { config_->Replace(uid_, after ? after_ : before_); }

TStackCommand::TStackCommand(TVisConfig *config, std::vector<std::uint64_t> before, std::vector<std::uint64_t> after,
                             const QString &text)
    : TMadeEditCommand(config, text), before_(std::move(before)), after_(std::move(after)) {}

// The stacking order is set from the uid list, back-most first.
void TStackCommand::Apply(bool after) { config_->SetStackOrder(after ? after_ : before_); }

TBackgroundCommand::TBackgroundCommand(TVisConfig *config, QString before, QString after, const QString &text)
    : TMadeEditCommand(config, text), before_(std::move(before)), after_(std::move(after)) {}

void TBackgroundCommand::Apply(bool after) { config_->SetBackground(after ? after_ : before_); }

}  // namespace mervalo
