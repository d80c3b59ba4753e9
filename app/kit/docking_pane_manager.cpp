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
  connect(mClose, &QToolButton::clicked, pane, &QDockWidget::close);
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
  mClose->setVisible(!mCollapsed && (mPane->features() & QDockWidget::DockWidgetClosable));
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
  CRZDockingPanePaintManager::DrawCaption(painter, rect(), mPane->windowTitle(), active);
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

void CRZDockingPane::UpdateCaption(bool tabbed) {
  // Tabs stand for the captions of panes that share a container; a floating pane shows its
  // own caption, never a host dialog's pane.
  const bool collapsed = (mOptions & kPaneNoCaption) || HostDialogMode() || (tabbed && !isFloating());
  mCaption->SetCollapsed(collapsed);
}

void CRZDockingPane::BeginCaptionDrag(const QPoint& globalPosition) {
  mDragPressed = true;
  mDragMoving = false;
  mDragStart = globalPosition;
  mDragOffset = globalPosition - mapToGlobal(QPoint(0, 0));
}

void CRZDockingPane::ContinueCaptionDrag(const QPoint& globalPosition) {
  if (!mDragPressed) return;
  if (!mDragMoving) {
    if ((globalPosition - mDragStart).manhattanLength() < QApplication::startDragDistance()) return;
    if (!(features() & QDockWidget::DockWidgetFloatable)) return;
    mDragMoving = true;
    if (!isFloating()) {
      const QSize docked = size();
      setFloating(true);
      resize(docked);
    }
  }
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
  site->setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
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
  UpdateCaptions();
  return pane;
}

void CRZDockingPaneManager::AttachPane(CRZDockingPane* pane, CRZDockingPane* with) {
  if (pane->isFloating()) pane->setFloating(false);
  mSite->tabifyDockWidget(with, pane);
  UpdateCaptions();
}

void CRZDockingPaneManager::FloatPane(CRZDockingPane* pane, const QRect& frame) {
  pane->setFloating(true);
  pane->setGeometry(frame);
  UpdateCaptions();
}

CRZDockingPane* CRZDockingPaneManager::FindPane(const QString& name) const {
  return mSite ? mSite->findChild<CRZDockingPane*>(name, Qt::FindDirectChildrenOnly) : nullptr;
}

QList<CRZDockingPane*> CRZDockingPaneManager::Panes() const {
  return mSite ? mSite->findChildren<CRZDockingPane*>(QString(), Qt::FindDirectChildrenOnly) : QList<CRZDockingPane*>{};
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
  for (CRZDockingPane* pane : Panes()) pane->UpdateCaption(!mSite->tabifiedDockWidgets(pane).isEmpty());
}
