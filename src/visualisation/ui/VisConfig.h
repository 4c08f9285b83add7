#pragma once
// The visualisation document: the area with its background picture, the two object lists,
// the resize handles, and loading and saving the qvz file. One exists per visualisation frame;
// every object reaches it and, through IVisHost, the frame's menus and buttons.
//
// GUI thread only.

#include "visualisation/VisDocument.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDropEvent;
class QLabel;
class QScrollArea;
class QWidget;

namespace mervalo {

class TInUnitV4;
class TIndicatorObj;
class TIndicatorsList;
class TObjVis;
class TResizingNodes;
class TShapeObj;
class TShapesList;

// What the objects ask of the frame that shows them.
class IVisHost {
public:
    virtual ~IVisHost() = default;
    // An object changed: the Save button follows the current file.
    virtual void ObjectsChanged() = 0;
    virtual void IndicatorPopup(TIndicatorObj *indicator, QPoint globalPos) = 0;
    virtual void ShapePopup(TShapeObj *shape, QPoint globalPos) = 0;
    virtual void StatusText(const QString &text) = 0;
    // A drag or resize ended with the control moved from `from` to `to`.
    virtual void GeometryEdited(TObjVis *object, const QRect &from, const QRect &to) = 0;
    // The channel a drag from the channel list carries, or nothing when it comes from elsewhere.
    virtual std::optional<std::int32_t> DraggedChannel(const QDropEvent *event) const = 0;
    // An object's kind, channel or settings were edited; `before` is its snapshot from before.
    virtual void ObjectEdited(TObjVis *object, const TVisObject &before, const QString &what) = 0;
    virtual void FileNameChanged(const QString &file) = 0;
    // The installation's channel with the id (disabled ones included), or none.
    virtual const TInUnitV4 *FindChannel(std::int32_t channelId) const = 0;
    // The values are stale (no connection to the server): a gauge made now is drawn grey too.
    virtual bool ValuesStale() const = 0;
};

class TVisConfig : public QObject {
    Q_OBJECT
public:
    TVisConfig(QScrollArea *scrollBox, IVisHost *frame);
    bool eventFilter(QObject *watched, QEvent *event) override;
    ~TVisConfig() override;

    void SetBackgroundPath(const QString &path);
    // 0, or -1 when the file does not exist (the indicators are re-bound) or cannot be read.
    int LoadFromFile(const QString &name);
    // 0, or -1 when the file cannot be written.
    int SaveToFile(const QString &name);
    TVisDocument BuildDocument();
    // Replaces every object by the document's; the background as its paths lead.
    void ReadDocument(const TVisDocument &doc);

    // Loads the picture as background; false (nothing changed) when it cannot be read.
    bool LoadPicture(const QString &path);
    // No picture: a 10 x 10 empty background.
    void ClearPicture();
    // Keeps the area large enough for the picture and every control.
    void UpdateExtent();
    // Area coordinates of a point in the viewport, and the visible area's origin.
    QPoint ScrollOffset() const;

    // Re-creates an object from its snapshot (undo of a removal); placed below the object with
    // `aboveUid` when that still exists, else in front.
    TObjVis *Restore(const TVisObject &object, std::uint64_t uid, std::uint64_t aboveUid);
    // Gives the object the state of the snapshot (kind, channel, place, settings) in its place
    // in the stack; an indicator keeps its live reading. The object may be a new one.
    TObjVis *Replace(std::uint64_t uid, const TVisObject &object);
    // The uid of the object whose control lies right above this one (0 for none).
    std::uint64_t UidAbove(const TObjVis &object) const;
    // The objects' uids from the back-most to the front-most control, and back.
    std::vector<std::uint64_t> StackOrder() const;
    void SetStackOrder(const std::vector<std::uint64_t> &order);
    // The background picture by path (empty: none). A picture that cannot be read shows as
    // none, and the path stays what the document has.
    void SetBackground(const QString &path);
    TObjVis *FindUid(std::uint64_t uid) const;
    // The object whose control this is, if any.
    TObjVis *ObjectOf(const QObject *control) const;
    void RemoveObject(TObjVis *object);
    std::uint64_t NextUid() { return ++lastUid_; }

    QScrollArea *ScrollBox = nullptr;
    QWidget *Area = nullptr;  // parent of the picture and of every control
    QLabel *Plan = nullptr;   // the background picture, always the back-most child
    QString BackgroundPath;
    std::function<void(TVisConfig *, const QString &)> OnBackgroundChanged;
    QString CurrentFile;
    QString WorkFile;
    bool EditMode = false;
    IVisHost *Frame = nullptr;
    std::unique_ptr<TIndicatorsList> IndicatorList;
    std::unique_ptr<TShapesList> ShapeList;
    std::unique_ptr<TResizingNodes> ResizeNodes;

private:
    std::uint64_t lastUid_ = 0;
};

}  // namespace mervalo
