#include "visualisation/ui/VisUndo.h"

#include "common/Translate.h"
#include "visualisation/ui/ResizingNodes.h"
#include "visualisation/ui/VisConfig.h"
#include "visualisation/ui/VisObjects.h"

#include <QWidget>

namespace mervalo {

std::uint64_t UidAbove(const TVisConfig &config, const TObjVis &object) { return config.UidAbove(object); }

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

TStateCommand::TStateCommand(TVisConfig *config, std::uint64_t uid, const TVisObject &before, const TVisObject &after,
                             const QString &text)
    : QUndoCommand(text), config_(config), uid_(uid), before_(before), after_(after) {}

void TStateCommand::undo() {
    config_->Replace(uid_, before_);
    Changed(config_);
}

void TStateCommand::redo() {
    if (first_) {
        first_ = false;
        return;
    }
    config_->Replace(uid_, after_);
    Changed(config_);
}

TStackCommand::TStackCommand(TVisConfig *config, std::vector<std::uint64_t> before, std::vector<std::uint64_t> after,
                             const QString &text)
    : QUndoCommand(text), config_(config), before_(std::move(before)), after_(std::move(after)) {}

void TStackCommand::undo() {
    config_->SetStackOrder(before_);
    Changed(config_);
}

void TStackCommand::redo() {
    if (first_) {
        first_ = false;
        return;
    }
    config_->SetStackOrder(after_);
    Changed(config_);
}

TBackgroundCommand::TBackgroundCommand(TVisConfig *config, QString before, QString after, const QString &text)
    : QUndoCommand(text), config_(config), before_(std::move(before)), after_(std::move(after)) {}

void TBackgroundCommand::undo() {
    // A picture gone since shows as none; the path stays what the document had.
    if (!config_->SetBackground(before_)) {
        config_->ClearPicture();
        config_->SetBackgroundPath(before_);
    }
    Changed(config_);
}

void TBackgroundCommand::redo() {
    if (first_) {
        first_ = false;
        return;
    }
    if (!config_->SetBackground(after_)) {
        config_->ClearPicture();
        config_->SetBackgroundPath(after_);
    }
    Changed(config_);
}

}  // namespace mervalo
