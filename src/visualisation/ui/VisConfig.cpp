/*
 * Holds the visualisation page: a scroll area whose inner widget parents the background picture
 * and every object control, plus the indicator and shape lists. Loading reads the file into a
 * document, and ReadDocument then rebuilds the background, the shapes and the indicators in that
 * order. Saving snapshots both lists in z-order and writes them through QSaveFile. Undo rests on
 * uids: Restore, Replace and the stack-order methods find objects by uid and order their controls
 * in the area's child list, which raise and stackUnder reorder. UpdateExtent follows every change
 * to the picture or to the controls' places.
 */
#include "visualisation/ui/VisConfig.h"

#include "common/StatusLog.h"
#include "common/Translate.h"
#include "model/ValueFormat.h"
#include "model/XmlSupport.h"
#include "ports/UserDialogs.h"
#include "visualisation/GaugeMath.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/ResizingNodes.h"
#include "visualisation/ui/VisObjects.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>

namespace mervalo {

namespace {

// The stored settings over a freshly bound gauge: the channel keeps its name and unit, the
// range follows the stored limit sectors.
void ApplyStored(TIndicatorObj *ind, const TVisObject &o) {
    TGaugeProps p = o.Gauge;
    // The gauge as bound to its channel supplies the name and unit, so these come from the live
    // channel, not from the file.
    const TGaugeProps bound = ind->Gauge->Props();
    p.SignalName = bound.SignalName;
    p.Unit = bound.Unit;
    ind->Gauge->SetProps(p);
    // The control takes the stored width and height.
    ind->Gauge->resize(p.Width, p.Height);
    ind->LimitSectorPercent = o.LimitSectorPercent;
    ind->ApplyRange();
    // A stored reading means nothing for an indicator without a channel.
    if (!ind->Bound()) ind->SetRow(std::nullopt);
}

}  // namespace

TVisConfig::TVisConfig(QScrollArea *scrollBox, IVisHost *frame) : ScrollBox(scrollBox), Frame(frame) {
    Area = new QWidget;
    Area->setObjectName(QStringLiteral("IndicArea"));
    // Starts small; UpdateExtent at the end of the constructor grows it.
    Area->resize(10, 10);
    // A click on the plan or an object keeps the keys (undo, redo, save) with the page.
    Area->setFocusPolicy(Qt::ClickFocus);
    scrollBox->setWidget(Area);
    // Not resizable, so the area's size is set only by UpdateExtent and the scroll bars span the
    // whole plan.
    scrollBox->setWidgetResizable(false);
    Plan = new QLabel(Area);
    Plan->setObjectName(QStringLiteral("imgPlan"));
    Plan->setAttribute(Qt::WA_TranslucentBackground);
    Plan->resize(10, 10);
    // Keeps the plan back-most; LoadPicture and SetStackOrder lower it again after reordering.
    Plan->lower();
    IndicatorList = std::make_unique<TIndicatorsList>(this, Area);
    ShapeList = std::make_unique<TShapesList>(this, Area);
    ResizeNodes = std::make_unique<TResizingNodes>(Area);
    // The plan takes at least the visible room, so a channel dropped anywhere on an empty plan
    // lands there, whatever size the page had when the plan was made.
    scrollBox->viewport()->installEventFilter(this);
    UpdateExtent();
}

bool TVisConfig::eventFilter(QObject *watched, QEvent *event) {
    // Only a resize of the viewport matters. The event is never consumed, since the base filter
    // returns false.
    if (event->type() == QEvent::Resize && ScrollBox && watched == ScrollBox->viewport()) UpdateExtent();
    return QObject::eventFilter(watched, event);
}

TVisConfig::~TVisConfig() {
    // The objects delete their controls; the area goes with the scroll box afterwards.
    IndicatorList->Clear();
    ShapeList->Clear();
}

void TVisConfig::SetBackgroundPath(const QString &path) {
    // An unchanged path fires no callback, so OnBackgroundChanged sees only real changes.
    if (path == BackgroundPath) return;
    BackgroundPath = path;
    if (OnBackgroundChanged) OnBackgroundChanged(this, path);
}

bool TVisConfig::LoadPicture(const QString &path) {
    QPixmap pixmap;
    // On failure nothing changes: the old picture and extent stay.
    if (!pixmap.load(path)) return false;
    Plan->setPixmap(pixmap);
    // The label takes the picture's own size, so the area grows to the full picture.
    Plan->resize(pixmap.size());
    Plan->lower();
    UpdateExtent();
    return true;
}

void TVisConfig::ClearPicture() {
    Plan->setPixmap(QPixmap());
    Plan->resize(10, 10);
    UpdateExtent();
}

void TVisConfig::UpdateExtent() {
    // The extent is the union of the plan and every visible child widget; hidden children are left
    // out.
    QRect r = Plan->geometry();
    for (QObject *child : Area->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isHidden()) r = r.united(w->geometry());
    const QSize viewport = ScrollBox->viewport()->size();
    // right() and bottom() are inclusive, hence the +1. A plan of 800 x 600 at 0,0 has right()
    // 799, giving width 800, unless the viewport is wider.
    Area->resize(std::max(r.right() + 1, viewport.width()), std::max(r.bottom() + 1, viewport.height()));
}

QPoint TVisConfig::ScrollOffset() const {
    return {ScrollBox->horizontalScrollBar()->value(), ScrollBox->verticalScrollBar()->value()};
}

TVisDocument TVisConfig::BuildDocument() {
    TVisDocument doc;
    doc.BackgroundPath = BackgroundPath;
    // Sorting first makes each list's order in the document its z-order.
    ShapeList->SortByZOrder();
    for (int i = 0; i < ShapeList->Count(); ++i) doc.Shapes.push_back(ShapeList->At(i)->Snapshot());
    IndicatorList->SortByZOrder();
    for (int i = 0; i < IndicatorList->Count(); ++i) doc.Indicators.push_back(IndicatorList->At(i)->Snapshot());
    return doc;
}

int TVisConfig::SaveToFile(const QString &name) {
    // WorkFile is set before writing and CurrentFile only on success, so a failed save leaves the
    // frame's file name as it was.
    WorkFile = name;
    const TVisDocument doc = BuildDocument();
    const QByteArray bytes =
        mervalo::BuildDocument(doc, QFileInfo(WorkFile).absolutePath(), DecimalSeparator());
    QSaveFile file(WorkFile);
    // QSaveFile writes to a temporary file that only commit() puts in place, so a short write or a
    // failed commit leaves an existing file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (UserDialogs *d = Dialogs())
            ShowError(*d, QString(), Translate("Can not write the file:") + QStringLiteral(" ") + WorkFile);
        return -1;
    }
    CurrentFile = WorkFile;
    Frame->FileNameChanged(CurrentFile);
    return 0;
}

int TVisConfig::LoadFromFile(const QString &name) {
    WorkFile = name;
    QFile file(WorkFile);
    // A missing file shows no message: the indicators are only re-bound to the rows, and -1 is
    // returned.
    if (!QFileInfo::exists(WorkFile)) {
        IndicatorList->RebindRows();
        return -1;
    }
    try {
        // An open failure becomes the same exception as a parse error, so one handler reports
        // both.
        if (!file.open(QIODevice::ReadOnly)) throw TXmlLoadError(QString(), 0, 0, file.errorString());
        const TVisDocument doc = mervalo::ReadDocument(file.readAll());
        // The handles are hidden before the objects they may be attached to are replaced.
        ResizeNodes->Show(false);
        ReadDocument(doc);
    } catch (const TXmlLoadError &e) {
        if (UserDialogs *d = Dialogs()) ShowError(*d, QString(), WorkFile + QStringLiteral(": ") + e.Message());
        return -1;
    }
    CurrentFile = WorkFile;
    Frame->FileNameChanged(CurrentFile);
    return 0;
}

void TVisConfig::ReadDocument(const TVisDocument &doc) {
    // The path is cleared first and set again only after a successful load, so a missing or failed
    // picture leaves it empty.
    SetBackgroundPath(QString());
    const QString p = ResolveBackground(doc, WorkFile);
    if (!p.isEmpty()) {
        // A missing picture only warns and the load goes on without a background; the message
        // names the relative path under the config folder and the resolved path.
        if (!QFileInfo(p).isReadable()) {
            ClearPicture();
            if (UserDialogs *d = Dialogs()) {
                const QString text = Translate("Can not find any of the files:") + QStringLiteral("\n\n\"{ConfigFileDir}/") +
                                     doc.BackgroundRelPath + QStringLiteral("\"\n\"") + p + QStringLiteral("\"");
                d->MessageBox(QApplication::applicationDisplayName(), text, TMsgIcon::Warning, MB_OK);
            }
        } else if (!LoadPicture(p)) {
            // A picture that is there but unreadable ends the load; the objects stay.
            throw TXmlLoadError(QStringLiteral("BGPath"), 0, 0,
                                Translate("The picture can not be read:") + QStringLiteral(" ") + p);
        } else {
            SetBackgroundPath(p);
        }
    } else {
        ClearPicture();
    }

    // All shapes are cleared and rebuilt before the indicators; each new object is created first
    // and then given its stored state.
    ShapeList->Clear();
    for (const TVisObject &o : doc.Shapes) {
        TShapeObj *s = ShapeList->AddShape(o.Left, o.Top, o.Kind, false);
        s->Apply(o);
    }
    for (const QString &note : doc.Notes) Log(QFileInfo(WorkFile).fileName() + QStringLiteral(": ") + note);
    // An indicator whose channel has no row stays, greyed, so that saving keeps it and it takes
    // values again once its channel is back.
    IndicatorList->Clear();
    for (const TVisObject &o : doc.Indicators) {
        TIndicatorObj *ind = IndicatorList->AddIndicator(o.ChannelId, o.Left, o.Top, o.Kind, false, true);
        ApplyStored(ind, o);
    }
    if (const int unbound = IndicatorList->Rows ? IndicatorList->UnboundCount() : 0; unbound > 0)
        Log(QFileInfo(WorkFile).fileName() + QStringLiteral(": ") +
            TranslatePlural("%1 indicator has no channel", "%1 indicators have no channel", unbound).arg(unbound));
    UpdateExtent();
}

void TVisConfig::SetBackground(const QString &path) {
    if (path.isEmpty() || !LoadPicture(path)) ClearPicture();
    SetBackgroundPath(path);
}

// Walks the area's children in stack order. After the object's own control, the first child that
// belongs to an object gives the uid, and any other children are skipped. Returns 0 when the
// object is front-most or its control is not found.
std::uint64_t TVisConfig::UidAbove(const TObjVis &object) const {
    bool found = false;
    for (QObject *child : Area->children()) {
        if (!found) {
            found = child == object.Control();
            continue;
        }
        if (const TObjVis *above = ObjectOf(child)) return above->Uid;
    }
    return 0;
}

// Back to front, only children that belong to an object; each ObjectOf call scans both lists.
std::vector<std::uint64_t> TVisConfig::StackOrder() const {
    std::vector<std::uint64_t> order;
    for (QObject *child : Area->children())
        if (const TObjVis *o = ObjectOf(child)) order.push_back(o->Uid);
    return order;
}

void TVisConfig::SetStackOrder(const std::vector<std::uint64_t> &order) {
    // Raising each in turn leaves the last listed uid front-most. Uids no longer found are
    // skipped, and unlisted objects end up below the listed ones.
    for (std::uint64_t uid : order)
        if (TObjVis *o = FindUid(uid)) o->Control()->raise();
    Plan->lower();
}

// Records where the old object sits in the stack, its live reading and whether it was selected. It
// then removes the object, rebuilds it through Restore under the same uid and neighbour, and hands
// the reading and selection back. The reading carries over only when the new object is an
// indicator bound to the same channel. Returns null, changing nothing, for an unknown uid.
TObjVis *TVisConfig::Replace(std::uint64_t uid, const TVisObject &object) {
    TObjVis *old = FindUid(uid);
    if (!old) return nullptr;
    // Taken before RemoveObject, while the old control is still in the stack.
    const std::uint64_t above = UidAbove(*old);
    TGaugeProps live;
    bool firstValue = true, wasIndicator = false, selected = false;
    std::int32_t oldChannel = 0;
    if (auto *ind = qobject_cast<TIndicatorObj *>(old)) {
        live = ind->Gauge->Props();
        firstValue = ind->FirstValue;
        wasIndicator = true;
        oldChannel = ind->ChannelId;
        selected = IndicatorList->Selected() == ind;
    } else if (auto *shape = qobject_cast<TShapeObj *>(old)) {
        selected = ShapeList->Selected() == shape;
        // Handles attached to the shape's control are hidden before that control goes away.
        if (ResizeNodes->Attached() == shape->Control()) ResizeNodes->Show(false);
    }
    RemoveObject(old);
    TObjVis *made = Restore(object, uid, above);
    if (auto *ind = qobject_cast<TIndicatorObj *>(made)) {
        if (wasIndicator && ind->Bound() && ind->ChannelId == oldChannel) {
            TGaugeProps p = ind->Gauge->Props();
            KeepReading(p, live);
            ind->Gauge->SetProps(p);
            ind->FirstValue = firstValue;
        }
        if (selected) IndicatorList->SetSelected(ind);
    } else if (auto *shape = qobject_cast<TShapeObj *>(made); shape && selected) {
        ShapeList->SetSelected(shape);
    }
    return made;
}

TObjVis *TVisConfig::FindUid(std::uint64_t uid) const {
    // Indicators are searched before shapes.
    if (TObjVis *o = IndicatorList->FindUid(uid)) return o;
    return ShapeList->FindUid(uid);
}

TObjVis *TVisConfig::ObjectOf(const QObject *control) const {
    for (int i = 0; i < IndicatorList->Count(); ++i)
        if (IndicatorList->At(i)->Control() == control) return IndicatorList->At(i);
    for (int i = 0; i < ShapeList->Count(); ++i)
        if (ShapeList->At(i)->Control() == control) return ShapeList->At(i);
    return nullptr;
}

void TVisConfig::RemoveObject(TObjVis *object) {
    if (auto *ind = qobject_cast<TIndicatorObj *>(object)) IndicatorList->Remove(ind);
    else if (auto *shape = qobject_cast<TShapeObj *>(object)) ShapeList->Remove(shape);
}

// The kind alone decides the list. The uid given replaces the one the new object was created with.
// An aboveUid of 0, or one that is no longer found, leaves the new control where it was created;
// the check against made keeps a control from being stacked under itself.
TObjVis *TVisConfig::Restore(const TVisObject &o, std::uint64_t uid, std::uint64_t aboveUid) {
    TObjVis *made = nullptr;
    if (IsShapeKind(o.Kind)) {
        TShapeObj *s = ShapeList->AddShape(o.Left, o.Top, o.Kind, false);
        s->Apply(o);
        made = s;
    } else {
        TIndicatorObj *ind = IndicatorList->AddIndicator(o.ChannelId, o.Left, o.Top, o.Kind, false, true);
        ApplyStored(ind, o);
        made = ind;
    }
    made->Uid = uid;
    if (TObjVis *above = aboveUid ? FindUid(aboveUid) : nullptr; above && above != made)
        made->Control()->stackUnder(above->Control());
    UpdateExtent();
    return made;
}

}  // namespace mervalo
