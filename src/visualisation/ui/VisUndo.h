#pragma once
// Undo and redo of editing: moves, resizes, adds, removes, changes of an object's kind, channel
// or settings, the stacking order and the background. Commands name objects by their uid, so a
// command still finds its object after an undone removal brought it back. Each command is
// pushed after its edit was made; its first redo does nothing.

#include "visualisation/VisDocument.h"

#include <QRect>
#include <QString>
#include <QUndoCommand>
#include <cstdint>
#include <vector>

namespace mervalo {

class TObjVis;
class TVisConfig;

class TGeometryCommand : public QUndoCommand {
public:
    // The control already has `to`; the first redo does nothing.
    TGeometryCommand(TVisConfig *config, std::uint64_t uid, const QRect &from, const QRect &to, const QString &text);
    void undo() override;
    void redo() override;

private:
    void Set(const QRect &r);
    TVisConfig *config_;
    std::uint64_t uid_;
    QRect from_, to_;
    bool first_ = true;
};

// Takes an object away and brings it back from its snapshot, under the object that lay right
// above it.
class TPresenceCommand : public QUndoCommand {
protected:
    TPresenceCommand(TVisConfig *config, TObjVis *object, const QString &text, QUndoCommand *parent);
    // Snapshot and neighbour taken just before; `hideHandles` hides the resize handles first.
    void TakeAway(bool hideHandles);
    void BringBack();

    TVisConfig *config_;
    TVisObject snapshot_;
    std::uint64_t uid_;
    std::uint64_t above_ = 0;
};

class TAddCommand : public TPresenceCommand {
public:
    // The object exists already; the first redo does nothing.
    TAddCommand(TVisConfig *config, TObjVis *object, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

private:
    bool first_ = true;
};

class TRemoveCommand : public TPresenceCommand {
public:
    // Removes the object on its first redo.
    TRemoveCommand(TVisConfig *config, TObjVis *object, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;
};

// An edit already made, between a state before and after it: undo applies the one before,
// redo the one after (its first redo does nothing).
class TMadeEditCommand : public QUndoCommand {
public:
    TMadeEditCommand(TVisConfig *config, const QString &text) : QUndoCommand(text), config_(config) {}
    void undo() override;
    void redo() override;

protected:
    virtual void Apply(bool after) = 0;
    TVisConfig *config_;

private:
    bool first_ = true;
};

// An object's kind, channel or settings: the snapshots before and after the edit.
class TStateCommand : public TMadeEditCommand {
public:
    TStateCommand(TVisConfig *config, std::uint64_t uid, const TVisObject &before, const TVisObject &after,
                  const QString &text);

protected:
    void Apply(bool after) override;

private:
    std::uint64_t uid_;
    TVisObject before_, after_;
};

// The objects' stacking order (uids from the back-most).
class TStackCommand : public TMadeEditCommand {
public:
    TStackCommand(TVisConfig *config, std::vector<std::uint64_t> before, std::vector<std::uint64_t> after,
                  const QString &text);

protected:
    void Apply(bool after) override;

private:
    std::vector<std::uint64_t> before_, after_;
};

// The background picture's path (empty for none).
class TBackgroundCommand : public TMadeEditCommand {
public:
    TBackgroundCommand(TVisConfig *config, QString before, QString after, const QString &text);

protected:
    void Apply(bool after) override;

private:
    QString before_, after_;
};

}  // namespace mervalo
