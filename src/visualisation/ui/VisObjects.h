#pragma once
// The objects of a visualisation: indicators (a gauge bound to a channel's current-values row)
// and labels and shapes, the lists that own them, and the mouse handling they share (select,
// drag with a 5-pixel snap and a dotted frame). Every control is a child of the document's
// area; an object's position is its control's position in that area.
//
// GUI thread only. Rows are copies taken from the current-values list; the channel a row names
// belongs to the installation model, which outlives the rows.

#include "livetable/CurrTableGen.h"
#include "visualisation/VisDocument.h"
#include "visualisation/VisTypes.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QMouseEvent;

namespace mervalo {

class TGaugeWidget;
class TIndicatorsList;
class TShapesList;
class TVisConfig;

// The dotted rounded frame around a control while it is dragged.
class TDragFrame : public QWidget {
public:
    explicit TDragFrame(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TObjVis : public QObject {
    Q_OBJECT
public:
    TObjVis(TVisConfig *config, TObjType kind);
    ~TObjVis() override;

    virtual QWidget *Control() const = 0;
    // The object as the file keeps it.
    virtual TVisObject Snapshot() const = 0;

    bool Dragging = false;
    QPoint GrabScreenPos;
    QPoint GrabOffset;
    std::unique_ptr<TDragFrame> DragFrame;
    TObjType ObjType = otNONE;
    bool Moved = false;
    QWidget *Container = nullptr;
    TVisConfig *Config = nullptr;
    // Stays with the object through undo and redo of its removal.
    std::uint64_t Uid = 0;

protected:
    virtual void ObjMouseEnter();
    virtual void ObjMouseDown(QMouseEvent *event);
    virtual void ObjMouseMove(QMouseEvent *event);
    virtual void ObjMouseUp(QMouseEvent *event);
    void ObjMouseLeave();
    virtual void Select() = 0;
    // The frame's popup for this object, at the global position.
    virtual void ContextPopup(QPoint globalPos) = 0;
    // A channel dropped from the channel list; indicators re-bind, others ignore it.
    virtual bool AcceptsChannelDrop() const { return false; }
    virtual void ChannelDropped(std::int32_t) {}
    // Wires the control's mouse, context-menu and drop events to the slots above.
    void Wire(QWidget *control);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect dragStart_;
};

class TIndicatorObj : public TObjVis {
    Q_OBJECT
public:
    TIndicatorObj(TVisConfig *config, TIndicatorsList *owner, TObjType kind);
    ~TIndicatorObj() override;

    QWidget *Control() const override;
    TVisObject Snapshot() const override;

    // Replaces the gauge by a new one of the kind (wired when `wire`), bound to the row.
    void CreateGauge(TObjType kind, bool wire = true);
    void ApplyChannel();
    void ApplyRange();
    // The row's value ("???" when its status carries none); the first call also resets the
    // recorded extremes.
    void DisplayValue();
    void ChangeType(TObjType kind);
    // Binds to the channel the channel list has selected first.
    void RebindToChannel(std::int32_t channelId);
    void NotifyChanged();
    // A row to take values from: the channel is in the current-values table.
    bool Bound() const { return Row && Row->Channel; }
    // Takes the row (or none) and shows the gauge bound, or greyed with why it has no channel.
    void SetRow(std::optional<TcurrTableData> row);

    // The channel the indicator belongs to; kept (and saved) while the channel has no row.
    std::int32_t ChannelId = 0;
    bool FormatPending = false;
    TGaugeWidget *Gauge = nullptr;  // owned (child of the area, deleted with the object)
    std::optional<TcurrTableData> Row;
    bool FirstValue = true;
    TIndicatorsList *OwnerList = nullptr;
    double LimitSectorPercent = 0;

protected:
    void ObjMouseEnter() override;
    void Select() override;
    void ContextPopup(QPoint globalPos) override;
    bool AcceptsChannelDrop() const override { return true; }
    void ChannelDropped(std::int32_t channelId) override;

private:
    // The greyed look and the name of an indicator without a row.
    void ShowUnbound();
};

class TShapeObj : public TObjVis {
    Q_OBJECT
public:
    TShapeObj(TVisConfig *config, TShapesList *owner, TObjType kind);
    ~TShapeObj() override;

    QWidget *Control() const override { return ControlWidget; }
    TVisObject Snapshot() const override;
    void CreateControl();
    void Apply(const TVisObject &settings);

    QWidget *ControlWidget = nullptr;  // a TVisLabel or a TShapeWidget, owned
    TShapesList *OwnerList = nullptr;

protected:
    void ObjMouseDown(QMouseEvent *event) override;
    void ObjMouseMove(QMouseEvent *event) override;
    void ObjMouseUp(QMouseEvent *event) override;
    void Select() override;
    void ContextPopup(QPoint globalPos) override;
};

// An owning list of objects in the container; removing an object destroys it.
template <typename T>
class TObjVisList {
public:
    explicit TObjVisList(QWidget *container) : Container(container) {}
    virtual ~TObjVisList() = default;

    int Count() const { return static_cast<int>(items_.size()); }
    T *At(int i) const { return items_[static_cast<std::size_t>(i)].get(); }
    int IndexOf(const TObjVis *o) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].get() == o) return static_cast<int>(i);
        return -1;
    }
    T *FindUid(std::uint64_t uid) const {
        for (const auto &o : items_)
            if (o->Uid == uid) return o.get();
        return nullptr;
    }
    void Append(std::unique_ptr<T> o) { items_.push_back(std::move(o)); }
    // Destroys the object.
    void Remove(T *o) {
        const int i = IndexOf(o);
        if (i >= 0) items_.erase(items_.begin() + i);
        if (selected_ == o) selected_ = nullptr;
    }
    void Clear() {
        selected_ = nullptr;
        items_.clear();
    }
    // Orders the list from the back-most to the front-most control.
    void SortByZOrder() {
        int next = 0;
        for (QObject *child : Container->children()) {
            for (int i = next; i < Count(); ++i) {
                if (At(i)->Control() == child) {
                    std::swap(items_[static_cast<std::size_t>(next)], items_[static_cast<std::size_t>(i)]);
                    ++next;
                    break;
                }
            }
        }
    }
    T *Selected() const { return selected_; }
    void SetSelected(T *o) { selected_ = o; }

    QWidget *Container = nullptr;
    QMenu *PopupMenu = nullptr;

private:
    std::vector<std::unique_ptr<T>> items_;
    T *selected_ = nullptr;
};

class TIndicatorsList : public TObjVisList<TIndicatorObj> {
public:
    TIndicatorsList(TVisConfig *config, QWidget *container) : TObjVisList(container), config_(config) {}

    // None when the channel has no row, unless `keepWithoutRow` (a file's or an undone
    // indicator: it stays, greyed, until its channel has a row again). `centre` moves the
    // gauge's centre to (x, y), kept inside the area.
    TIndicatorObj *AddIndicator(std::int32_t channelId, int x, int y, TObjType kind, bool centre,
                                bool keepWithoutRow = false);
    // Indicators whose channel has no row.
    int UnboundCount() const;
    std::vector<TIndicatorObj *> IndicatorsOfChannel(std::int32_t channelId) const;
    // Points every indicator at the current row of its channel (none when it has none).
    void RebindRows();
    void ResetAllMinMax();
    // The row of the channel in Rows, if any.
    std::optional<TcurrTableData> RowOf(std::int32_t channelId) const;

    const TcurrMeasList *Rows = nullptr;

private:
    TVisConfig *config_;
};

class TShapesList : public TObjVisList<TShapeObj> {
public:
    TShapesList(TVisConfig *config, QWidget *container) : TObjVisList(container), config_(config) {}
    // `clamp` keeps the position inside the area.
    TShapeObj *AddShape(int x, int y, TObjType kind, bool clamp);

private:
    TVisConfig *config_;
};

}  // namespace mervalo
