#include "app/kit/docking_pane_manager.h"

#include "app/kit/docking_host_dialog.h"
#include "app/kit/theme.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Holds a pane's content inside the sunken frame of a docked pane; floating, the frame
// goes and the content fills the pane. A pane given its own least size may be smaller
// than its content needs: the content then scrolls, and the pane's neighbours and the
// window keep their sizes (a content's own least size would otherwise push the window
// taller than the screen when panes share a side).
class CRZDockingPaneClient : public QWidget {
 public:
  CRZDockingPaneClient(CRZDockingPane* pane, QWidget* content) : QWidget(pane), mPane(pane) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // A pane held to a height of its own (the transport bars) keeps its content as laid out.
    // A pane once shown has its layout's own limit as its maximum, which is no hold.
    if (content && pane->maximumHeight() < QLAYOUTSIZE_MAX) {
      layout->addWidget(content);
    } else if (content) {
      mScroll = new QScrollArea(this);
      mScroll->setFrameShape(QFrame::NoFrame);
      mScroll->setWidgetResizable(true);
      mScroll->viewport()->setAutoFillBackground(false);
      mScroll->setWidget(content);
      layout->addWidget(mScroll);
    }
    Update();
  }
  void Update() {
    const bool framed = !mPane->isFloating();
    layout()->setContentsMargins(framed ? 2 : 0, 0, framed ? 2 : 0, framed ? 2 : 0);
    updateGeometry();
    update();
  }
  QSize minimumSizeHint() const override {
    QSize least = QWidget::minimumSizeHint();
    if (!mScroll) return least;
    if (mScroll->widget()) {
      const QMargins margins = layout()->contentsMargins();
      least = mScroll->widget()->minimumSizeHint().grownBy(margins);
    }
    const QSize pane = mPane->MinimumPaneSize();
    if (!pane.isValid()) return least;
    const int caption = mPane->Caption() && !mPane->Caption()->Collapsed() ? mPane->Caption()->sizeHint().height() : 0;
    return least.boundedTo(QSize(pane.width(), std::max(0, pane.height() - caption)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(KitTheme::kPaneBackground));
    if (!mPane->isFloating()) CRZDockingPanePaintManager::DrawSunkenFrame(painter, rect());
  }

 private:
  CRZDockingPane* mPane;
  QScrollArea* mScroll = nullptr;
};

// The panes sharing a floating tab frame, in no particular order.
QList<CRZDockingPane*> PanesOf(QWidget* frame) {
  return frame ? frame->findChildren<CRZDockingPane*>(QString(), Qt::FindDirectChildrenOnly) : QList<CRZDockingPane*>{};
}

}  // namespace

int CRZDockingPanePaintManager::CaptionHeight(const QFont& font) {
  const int tabRow = qMax(24, QFontMetrics(font).height() + 10);
  return tabRow + 4;
}

void CRZDockingPanePaintManager::DrawCaption(QPainter& painter, const QRect& strip, const QString& title, bool active) {
  painter.fillRect(strip, QColor(kCaption));
  const QRect text = strip.adjusted(3, 0, -3, 0);
  painter.setPen(QColor(active ? KitTheme::kHighlightedText : KitTheme::kText));
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(title, Qt::ElideRight, text.width()));
}

void CRZDockingPanePaintManager::DrawSunkenFrame(QPainter& painter, const QRect& rect) {
  const int left = rect.left(), right = rect.right(), top = rect.top(), bottom = rect.bottom();
  const int lineBottom = bottom - 2;  // vertical lines end 2 pixels above the bottom
  auto vertical = [&](int x, QRgb colour) {
    painter.fillRect(QRect(QPoint(x, top), QPoint(x, lineBottom)), QColor(colour));
  };
  vertical(left, KitTheme::kSunkenOuter);
  vertical(left + 1, KitTheme::kSunkenInner);
  vertical(right - 1, KitTheme::kSunkenInner);
  vertical(right, KitTheme::kSunkenOuter);
  painter.fillRect(QRect(QPoint(left + 1, bottom - 1), QPoint(right - 1, bottom - 1)), QColor(KitTheme::kSunkenBottomInner));
  painter.fillRect(QRect(QPoint(left + 1, bottom), QPoint(right - 1, bottom)), QColor(KitTheme::kSunkenBottomOuter));
}

void CRZDockingPanePaintManager::DrawFloatingFrame(QPainter& painter, const QRect& rect) {
  const QRgb rings[] = {KitTheme::kBlack, kContainer, kFrameMiddle, kFrameMiddle, KitTheme::kBlack};
  QRect ring = rect;
  for (QRgb colour : rings) {
    painter.setPen(QColor(colour));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(ring.adjusted(0, 0, -1, -1));
    ring.adjust(1, 1, -1, -1);
  }
}

void CRZDockingPanePaintManager::DrawSplitter(QPainter& painter, const QRect& rect) {
  painter.fillRect(rect, QColor(kSplitter));
}

CRZDockingPaneCaption::CRZDockingPaneCaption(QDockWidget* pane) : QWidget(pane), mPane(pane) {
  mClose = new QToolButton(this);
  mClose->setAutoRaise(true);
  mClose->setFocusPolicy(Qt::NoFocus);
  mClose->setToolTip(QObject::tr("Close"));
  mClose->setFixedSize(CRZDockingPanePaintManager::kCaptionButton, CRZDockingPanePaintManager::kCaptionButton);
  connect(mClose, &QToolButton::clicked, pane, [pane] {
    // The caption of a floating tab frame stands for the frame: it closes every pane in it
    // that may close.
    auto* own = qobject_cast<CRZDockingPane*>(pane);
    QWidget* frame = own ? own->TabFrame() : nullptr;
    if (!frame) {
      pane->close();
      return;
    }
    for (CRZDockingPane* member : PanesOf(frame))
      if (member->features() & QDockWidget::DockWidgetClosable) member->close();
  });
  connect(pane, &QDockWidget::windowTitleChanged, this, qOverload<>(&QWidget::update));
  connect(pane, &QDockWidget::featuresChanged, this, &CRZDockingPaneCaption::UpdateButtons);
  UpdateButtons();
}

void CRZDockingPaneCaption::SetCollapsed(bool collapsed) {
  if (collapsed == mCollapsed) return;
  mCollapsed = collapsed;
  mClose->setVisible(!collapsed && (mPane->features() & QDockWidget::DockWidgetClosable));
  updateGeometry();
  if (mPane->layout()) mPane->layout()->invalidate();  // the pane lays its title out anew
  update();
}

void CRZDockingPaneCaption::UpdateButtons() {
  auto* own = qobject_cast<CRZDockingPane*>(mPane);
  QWidget* frame = own ? own->TabFrame() : nullptr;
  bool closable = mPane->features() & QDockWidget::DockWidgetClosable;
  if (frame) {
    const QList<CRZDockingPane*> members = PanesOf(frame);
    closable = std::any_of(members.begin(), members.end(), [](const CRZDockingPane* member) {
      return bool(member->features() & QDockWidget::DockWidgetClosable);
    });
  }
  mClose->setVisible(!mCollapsed && closable);
}

QSize CRZDockingPaneCaption::sizeHint() const {
  if (mCollapsed) return {0, 0};
  return {3 * CRZDockingPanePaintManager::kCaptionButton, CRZDockingPanePaintManager::CaptionHeight(font())};
}

void CRZDockingPaneCaption::paintEvent(QPaintEvent*) {
  if (mCollapsed) return;
  QPainter painter(this);
  painter.setFont(font());
  const bool active = mPane->isAncestorOf(QApplication::focusWidget());
  // In a floating tab frame the caption is the frame's, with the frame's title.
  auto* own = qobject_cast<CRZDockingPane*>(mPane);
  QWidget* frame = own ? own->TabFrame() : nullptr;
  CRZDockingPanePaintManager::DrawCaption(painter, rect(), frame ? frame->windowTitle() : mPane->windowTitle(), active);
}

void CRZDockingPaneCaption::resizeEvent(QResizeEvent*) {
  // Buttons from the right end leftwards, 2 pixels short of the right edge, centred.
  const int side = CRZDockingPanePaintManager::kCaptionButton;
  mClose->move(width() - 2 - side, (height() - side) / 2);
}

CRZDockingPane::CRZDockingPane(const QString& name, const QString& title, QWidget* content, int options,
                               QWidget* parent)
    : QDockWidget(title, parent), mContent(content), mOptions(options) {
  setObjectName(name);
  QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
  if (!(options & kPaneNoCloseable)) features |= QDockWidget::DockWidgetClosable;
  setFeatures(features);
  if (options & kPaneNoHideable) toggleViewAction()->setEnabled(false);
  mCaption = new CRZDockingPaneCaption(this);
  setTitleBarWidget(mCaption);
  if (qobject_cast<CDockingHostDialog*>(content))
    setWidget(content);  // fills the pane: no frame
  else
    setWidget(new CRZDockingPaneClient(this, content));
  connect(this, &QDockWidget::topLevelChanged, this, [this] {
    if (auto* client = dynamic_cast<CRZDockingPaneClient*>(widget())) client->Update();
    update();
  });
  UpdateCaption(false);
}

CRZDockingPane::~CRZDockingPane() = default;

void CRZDockingPane::SetContent(QWidget* content) {
  if (content == mContent) return;
  QWidget* old = mContent.data();
  QWidget* client = widget();
  mContent = content;
  if (qobject_cast<CDockingHostDialog*>(content)) {
    setWidget(content);
  } else {
    setWidget(new CRZDockingPaneClient(this, content));
  }
  if (old && old != content) {
    old->hide();
    old->setParent(parentWidget());
  }
  if (client && client != old) client->deleteLater();
  if (content) content->show();
  UpdateCaption(false);
}

void CRZDockingPane::SetMinimumPaneSize(const QSize& size) {
  mMinimumPane = size;
  setMinimumSize(size);
  if (widget()) widget()->updateGeometry();
}

void CRZDockingPane::SetOptions(int options) {
  if (options == mOptions) return;
  mOptions = options;
  QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
  if (!(options & kPaneNoCloseable)) features |= QDockWidget::DockWidgetClosable;
  setFeatures(features);
  toggleViewAction()->setEnabled(!(options & kPaneNoHideable));
  UpdateCaption(false);
}

bool CRZDockingPane::HostDialogMode() const { return qobject_cast<CDockingHostDialog*>(mContent) != nullptr; }

void CRZDockingPane::UpdateCaption(bool tabbed, bool frameWithoutCaption) {
  // Tabs stand for the captions of panes that share a docked container; a floating pane
  // shows its own caption, a pane in a floating tab frame the frame's, never a host
  // dialog's pane.
  const bool inFrame = TabFrame() != nullptr;
  const bool collapsed = (mOptions & kPaneNoCaption) || HostDialogMode() ||
                         (inFrame ? frameWithoutCaption : tabbed && !isFloating());
  mCaption->SetCollapsed(collapsed);
  mCaption->UpdateButtons();
  mCaption->update();
}

QWidget* CRZDockingPane::TabFrame() const {
  QWidget* parent = parentWidget();
  return parent && !isWindow() && CRZDockingPaneManager::IsTabFrame(parent) ? parent : nullptr;
}

void CRZDockingPane::BeginCaptionDrag(const QPoint& globalPosition) {
  mDragPressed = true;
  mDragMoving = false;
  mDragStart = globalPosition;
  // In a floating tab frame the band moves the whole frame.
  QWidget* frame = TabFrame();
  mDragOffset = globalPosition - (frame ? frame->pos() : mapToGlobal(QPoint(0, 0)));
}

void CRZDockingPane::ContinueCaptionDrag(const QPoint& globalPosition) {
  if (!mDragPressed) return;
  if (!mDragMoving) {
    if ((globalPosition - mDragStart).manhattanLength() < QApplication::startDragDistance()) return;
    if (!(features() & QDockWidget::DockWidgetFloatable)) return;
    mDragMoving = true;
    if (QWidget* frame = TabFrame()) {
      frame->move(globalPosition - mDragOffset);
      return;
    }
    if (!isFloating()) {
      const QSize docked = size();
      setFloating(true);
      resize(docked);
    }
  }
  if (QWidget* frame = TabFrame())
    frame->move(globalPosition - mDragOffset);
  else
    move(globalPosition - mDragOffset);
}

void CRZDockingPane::EndCaptionDrag() {
  mDragPressed = false;
  mDragMoving = false;
}

void CRZDockingPane::ToggleDocking() {
  if (!isFloating() && !(features() & QDockWidget::DockWidgetFloatable)) return;
  setFloating(!isFloating());
}

void CRZDockingPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(CRZDockingPanePaintManager::kContainer));
  if (isFloating()) CRZDockingPanePaintManager::DrawFloatingFrame(painter, rect());
}

CRZDockingPaneManager::CRZDockingPaneManager(QMainWindow* site) : QObject(site), mSite(site) {
  // Grouped dragging lets floating panes share a frame as tabs.
  site->setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks | QMainWindow::GroupedDragging);
  site->setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::South);
  connect(site, &QMainWindow::tabifiedDockWidgetActivated, this, &CRZDockingPaneManager::UpdateCaptions);
}

CRZDockingPaneManager::~CRZDockingPaneManager() = default;

CRZDockingPane* CRZDockingPaneManager::CreatePane(const QString& name, const QString& title, QWidget* content,
                                                  Qt::DockWidgetArea area, int options) {
  auto* pane = new CRZDockingPane(name, title, content, options, mSite);
  mSite->addDockWidget(area, pane);
  // Captions follow every change of place; settle them once the layout has.
  auto later = [this] { QTimer::singleShot(0, this, &CRZDockingPaneManager::UpdateCaptions); };
  connect(pane, &QDockWidget::topLevelChanged, this, later);
  connect(pane, &QDockWidget::dockLocationChanged, this, later);
  connect(pane, &QDockWidget::visibilityChanged, this, later);
  connect(pane, &QDockWidget::windowTitleChanged, this, later);
  UpdateCaptions();
  return pane;
}

void CRZDockingPaneManager::AttachPane(CRZDockingPane* pane, CRZDockingPane* with) {
  if (pane->isFloating()) pane->setFloating(false);
  // Qt tabs only with docked panes: one in a floating tab frame is docked first.
  if (with->TabFrame()) mSite->addDockWidget(Qt::LeftDockWidgetArea, with);
  mSite->tabifyDockWidget(with, pane);
  UpdateCaptions();
}

void CRZDockingPaneManager::FloatPane(CRZDockingPane* pane, const QRect& frame) {
  pane->setFloating(true);
  pane->setGeometry(frame);
  UpdateCaptions();
}

bool CRZDockingPaneManager::IsOwnPane(const CRZDockingPane* pane) const {
  QWidget* parent = pane->parentWidget();
  return parent == mSite || (parent && IsTabFrame(parent) && parent->parentWidget() == mSite);
}

CRZDockingPane* CRZDockingPaneManager::FindPane(const QString& name) const {
  if (!mSite) return nullptr;
  for (CRZDockingPane* pane : mSite->findChildren<CRZDockingPane*>(name))
    if (IsOwnPane(pane)) return pane;
  return nullptr;
}

QList<CRZDockingPane*> CRZDockingPaneManager::Panes() const {
  QList<CRZDockingPane*> panes;
  if (!mSite) return panes;
  // Docked and floating alone, then those in floating tab frames.
  panes = mSite->findChildren<CRZDockingPane*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* frame : TabFrames()) panes += PanesOf(frame);
  return panes;
}

bool CRZDockingPaneManager::IsTabFrame(const QObject* widget) {
  return widget && widget->inherits("QDockWidgetGroupWindow");
}

QList<QWidget*> CRZDockingPaneManager::TabFrames() const {
  QList<QWidget*> frames;
  if (!mSite) return frames;
  for (QWidget* child : mSite->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (IsTabFrame(child)) frames.push_back(child);
  return frames;
}

CRZDockingPane* CRZDockingPaneManager::FirstPane(QWidget* frame) {
  const QList<CRZDockingPane*> members = PanesOf(frame);
  if (members.isEmpty()) return nullptr;
  // The tab bar knows the order; each tab carries its pane's address.
  for (QTabBar* bar : frame->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (bar->isHidden() || bar->count() == 0) continue;
    const quintptr first = bar->tabData(0).value<quintptr>();
    for (CRZDockingPane* member : members)
      if (reinterpret_cast<quintptr>(static_cast<QDockWidget*>(member)) == first) return member;
    for (CRZDockingPane* member : members)
      if (member->windowTitle() == bar->tabText(0)) return member;
  }
  return members.front();
}

QByteArray CRZDockingPaneManager::SaveState() const { return mSite ? mSite->saveState(kLayoutVersion) : QByteArray(); }

bool CRZDockingPaneManager::RestoreState(const QByteArray& state) {
  if (!mSite || state.isEmpty()) return false;
  const bool restored = mSite->restoreState(state, kLayoutVersion);
  UpdateCaptions();
  return restored;
}

void CRZDockingPaneManager::SaveLayout(QSettings& settings, const QString& key) const {
  settings.setValue(key, SaveState());
}

bool CRZDockingPaneManager::LoadLayout(QSettings& settings, const QString& key) {
  return RestoreState(settings.value(key).toByteArray());
}

void CRZDockingPaneManager::UpdateCaptions() {
  if (!mSite) return;
  for (CRZDockingPane* pane : mSite->findChildren<CRZDockingPane*>(QString(), Qt::FindDirectChildrenOnly))
    pane->UpdateCaption(!mSite->tabifiedDockWidgets(pane).isEmpty());
  for (QWidget* frame : TabFrames()) SettleTabFrame(frame);
  // Qt can show a tab bar it has already emptied (a group broken up while another's tab
  // changes); shown, it lies blank over whatever pane now stands where the group was.
  // Qt shows a bar again itself when it gives it tabs.
  for (QTabBar* bar : mSite->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
    if (bar->count() == 0 && !bar->isHidden()) bar->hide();
}

void CRZDockingPaneManager::QueueCaptionUpdate() {
  QTimer::singleShot(0, this, &CRZDockingPaneManager::UpdateCaptions);
}

void CRZDockingPaneManager::SettleTabFrame(QWidget* frame) {
  // Installing twice keeps one filter; connecting uniquely one connection.
  frame->installEventFilter(this);
  for (QTabBar* bar : frame->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
    connect(bar, &QTabBar::tabMoved, this, &CRZDockingPaneManager::QueueCaptionUpdate, Qt::UniqueConnection);
  const QList<CRZDockingPane*> members = PanesOf(frame);
  const bool open = std::any_of(members.begin(), members.end(), [](const CRZDockingPane* pane) { return !pane->isHidden(); });
  if (!open && !members.isEmpty()) {
    // Qt keeps showing a frame whose panes are all closed, empty. The closed panes float
    // alone where the frame was, so each opens there again; the emptied frame goes.
    const QRect place = frame->geometry();
    for (CRZDockingPane* pane : members) {
      mSite->addDockWidget(Qt::LeftDockWidgetArea, pane);
      pane->setFloating(true);
      pane->setGeometry(place);
    }
    frame->hide();
    return;
  }
  CRZDockingPane* first = FirstPane(frame);
  if (!first) return;
  // Qt titles the frame after the selected tab; the frame keeps its first pane's title.
  frame->setWindowTitle(first->windowTitle());
  const bool withoutCaption = first->HostDialogMode();
  for (CRZDockingPane* pane : members) pane->UpdateCaption(true, withoutCaption);
}

bool CRZDockingPaneManager::eventFilter(QObject* watched, QEvent* event) {
  if (!IsTabFrame(watched)) return QObject::eventFilter(watched, event);
  auto* frame = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::WindowTitleChange:
      if (CRZDockingPane* first = FirstPane(frame); first && frame->windowTitle() != first->windowTitle()) {
        frame->setWindowTitle(first->windowTitle());
      } else {
        for (CRZDockingPane* pane : PanesOf(frame)) pane->Caption()->update();
      }
      break;
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    case QEvent::LayoutRequest:
      QueueCaptionUpdate();
      break;
    case QEvent::Paint: {
      // The same dark ring as a pane floating alone.
      QPainter painter(frame);
      painter.fillRect(frame->rect(), QColor(CRZDockingPanePaintManager::kContainer));
      CRZDockingPanePaintManager::DrawFloatingFrame(painter, frame->rect());
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
