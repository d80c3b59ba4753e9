// Docking panes: options as dock features, tabs, floating frames, host dialogs and the
// layout saved and restored whole.
#include "app/kit/docking_host_dialog.h"
#include "app/kit/docking_pane_manager.h"
#include "app/kit/tab_view.h"

#include "app/kit/tests/kit_test_support.h"

#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

using KitTesting::PixelAt;

namespace {

// A main window with a central view and the panes of the tests.
struct Frame {
  QMainWindow window;
  CRZDockingPaneManager* manager;
  Frame() : manager(new CRZDockingPaneManager(&window)) {
    auto* centre = new QLabel("3D view");
    centre->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(centre);
    window.resize(720, 480);
  }
  CRZDockingPane* Pane(const QString& name, Qt::DockWidgetArea area = Qt::LeftDockWidgetArea, int options = 0) {
    auto* content = new QLabel(name + " content");
    content->setMinimumSize(120, 80);
    return manager->CreatePane(name, name, content, area, options);
  }
};

QTabBar* TabBarOf(QMainWindow& window, CRZDockingPane* pane) {
  for (QTabBar* bar : window.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
    if (bar->isVisible())
      for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == pane->windowTitle()) return bar;
  return nullptr;
}

// The band of a host dialog; the derived dialog paints its own title.
class BandDialog : public CDockingHostDialog {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(KitTheme::kPaneBackground));
    painter.fillRect(QRect(0, 0, width(), TitleBandHeight()), QColor(40, 80, 120));
    painter.setPen(Qt::white);
    painter.drawText(QRect(6, 0, width(), TitleBandHeight()), Qt::AlignVCenter, "Timeline tools");
  }
};

class DockingPanes : public KitTesting::Themed {};

}  // namespace

TEST_F(DockingPanes, KitOptionsMapOntoDockFeatures) {
  // Qt itself disables the show/hide action of a pane that cannot close.
  struct Case { const char* name; int options; bool closable, toggleable, caption; };
  const Case cases[] = {
      {"plain", 0, true, true, true},
      {"not closable", kPaneNoCloseable, false, false, true},
      {"not hideable", kPaneNoHideable, true, false, true},
      {"no caption", kPaneNoCaption, true, true, false},
      {"none of them", kPaneNoCloseable | kPaneNoHideable | kPaneNoCaption, false, false, false},
  };
  Frame frame;
  ShowAndWait(&frame.window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRZDockingPane* pane = frame.Pane(c.name, Qt::RightDockWidgetArea, c.options);
    QCoreApplication::processEvents();
    EXPECT_EQ(bool(pane->features() & QDockWidget::DockWidgetClosable), c.closable);
    EXPECT_EQ(pane->Caption()->CloseButton()->isVisibleTo(pane), c.closable && c.caption);
    EXPECT_EQ(pane->toggleViewAction()->isEnabled(), c.toggleable);
    EXPECT_EQ(pane->Caption()->height() > 0, c.caption);
    EXPECT_EQ(pane->titleBarWidget(), pane->Caption());
    if (c.caption) {
      EXPECT_GE(pane->Caption()->height(), 28);
    }
  }
}

TEST_F(DockingPanes, PanesDockedTogetherBecomeTabsAndFloatAlone) {
  Frame frame;
  CRZDockingPane* cameras = frame.Pane("Cameras");
  CRZDockingPane* project = frame.Pane("Project");
  CRZDockingPane* tracking = frame.Pane("Trackables");
  frame.manager->AttachPane(project, cameras);
  frame.manager->AttachPane(tracking, cameras);
  ShowAndWait(&frame.window);
  cameras->raise();
  QTabBar* bar = nullptr;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return (bar = TabBarOf(frame.window, cameras)) != nullptr; }));
  EXPECT_EQ(bar->count(), 3);
  EXPECT_TRUE(KitTheme::IsDockingTabBar(bar));
  // The tabs stand for the captions.
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return cameras->Caption()->Collapsed() && project->Caption()->Collapsed(); }));

  // Only the selected tab sits on the black rounded shape.
  bar->repaint();
  const QImage tabs = KitTesting::Grab(bar);
  for (int i = 0; i < bar->count(); ++i) {
    SCOPED_TRACE(i);
    const QRect tab = bar->tabRect(i);
    const QRgb inside = PixelAt(tabs, tab.left() + 4, tab.center().y());
    EXPECT_EQ(inside == qRgb(0, 0, 0), i == bar->currentIndex()) << KitTesting::Hex(inside);
  }
  // Docked panes draw the sunken frame round their contents.
  const QImage docked = KitTesting::Grab(cameras->widget());
  const int middle = cameras->widget()->height() / 2;
  EXPECT_EQ(PixelAt(docked, 0, middle), KitTheme::kSunkenOuter);
  EXPECT_EQ(PixelAt(docked, 1, middle), KitTheme::kSunkenInner);
  EXPECT_EQ(PixelAt(docked, cameras->widget()->width() - 1, middle), KitTheme::kSunkenOuter);
  KitTesting::Snapshot(&frame.window, "docking/tabbed");

  // A double click on the tab's caption strip is Qt's; tearing off is floating the pane.
  frame.manager->FloatPane(project, QRect(frame.window.geometry().topRight() + QPoint(20, 0), QSize(260, 200)));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return project->isFloating() && project->isVisible(); }));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return !project->Caption()->Collapsed(); }));
  EXPECT_EQ(project->windowTitle(), "Project");
  EXPECT_TRUE(project->Caption()->CloseButton()->isVisible());
  EXPECT_TRUE(GuiTesting::WaitFor([&] {
    QTabBar* left = TabBarOf(frame.window, cameras);
    return left && left->count() == 2;
  }));
  // The floating frame: rings of black, RGB(60, 60, 60), two of RGB(90, 90, 90), black; no sunken frame.
  project->repaint();
  const QImage floating = KitTesting::Grab(project);
  const QRgb rings[] = {qRgb(0, 0, 0), qRgb(60, 60, 60), qRgb(90, 90, 90), qRgb(90, 90, 90), qRgb(0, 0, 0)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PixelAt(floating, i, project->height() / 2), rings[i]) << i;
  EXPECT_NE(PixelAt(KitTesting::Grab(project->widget()), 0, project->widget()->height() / 2), KitTheme::kSunkenOuter);
  KitTesting::Snapshot(project, "docking/floating");
}

TEST_F(DockingPanes, FloatingPaneThatRefusesClosingOffersNoClose) {
  Frame frame;
  CRZDockingPane* pane = frame.Pane("Cameras", Qt::LeftDockWidgetArea, kPaneNoCloseable);
  ShowAndWait(&frame.window);
  frame.manager->FloatPane(pane, QRect(frame.window.geometry().topRight() + QPoint(20, 0), QSize(240, 200)));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return pane->isFloating() && pane->isVisible(); }));
  EXPECT_FALSE(pane->Caption()->Collapsed());
  EXPECT_FALSE(pane->Caption()->CloseButton()->isVisible());
  EXPECT_FALSE(pane->toggleViewAction()->isEnabled());
}

TEST_F(DockingPanes, DoubleClickOnACaptionFloatsAndDocksAgain) {
  Frame frame;
  CRZDockingPane* pane = frame.Pane("Streaming", Qt::RightDockWidgetArea);
  ShowAndWait(&frame.window);
  const QPoint caption(40, pane->Caption()->height() / 2);
  QTest::mouseDClick(pane->Caption(), Qt::LeftButton, {}, caption);
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return pane->isFloating(); }));
  QTest::mouseDClick(pane->Caption(), Qt::LeftButton, {}, caption);
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return !pane->isFloating(); }));
  EXPECT_EQ(frame.window.dockWidgetArea(pane), Qt::RightDockWidgetArea);
}

TEST_F(DockingPanes, SplittersBetweenDockedPanesAreFlatBars) {
  Frame frame;
  CRZDockingPane* pane = frame.Pane("Cameras");
  ShowAndWait(&frame.window);
  frame.window.repaint();
  const QImage image = KitTesting::Grab(&frame.window);
  const QPoint gapStart = pane->geometry().topRight() + QPoint(1, pane->height() / 2);
  const int gapEnd = frame.window.centralWidget()->geometry().left();
  ASSERT_LT(gapStart.x(), gapEnd);
  for (int x = gapStart.x(); x < gapEnd; ++x)
    EXPECT_EQ(PixelAt(image, x, gapStart.y()), CRZDockingPanePaintManager::kSplitter) << x;
}

TEST_F(DockingPanes, HostDialogBandDragsAndToggles) {
  Frame frame;
  auto* host = new BandDialog;
  host->setMinimumSize(240, 120);
  EXPECT_EQ(host->windowTitle(), "DockingHost");
  CRZDockingPane* pane = frame.manager->CreatePane("Timeline", "Timeline", host, Qt::BottomDockWidgetArea);
  ShowAndWait(&frame.window);
  EXPECT_TRUE(pane->HostDialogMode());
  EXPECT_EQ(pane->widget(), host);  // fills the pane: no caption, no frame
  EXPECT_EQ(pane->Caption()->height(), 0);
  EXPECT_EQ(host->geometry().top(), 0);
  KitTesting::Snapshot(&frame.window, "docking/host_dialog_docked");

  auto drag = [&](int y) {
    const QPoint from(60, y);
    QTest::mousePress(host, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) {
      const QPoint to = from + QPoint(15 * step, -20 * step);
      QMouseEvent move(QEvent::MouseMove, to, host->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(host, &move);
    }
    QTest::mouseRelease(host, Qt::LeftButton, {}, from + QPoint(60, -80));
  };
  // Below the band nothing happens; in the band the pane comes off and follows the mouse.
  drag(host->TitleBandHeight() + 10);
  EXPECT_FALSE(pane->isFloating());
  const QPoint before = host->mapToGlobal(QPoint(0, 0));
  drag(host->TitleBandHeight() - 5);
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return pane->isFloating() && pane->isVisible(); }));
  EXPECT_NE(host->mapToGlobal(QPoint(0, 0)), before);
  // Floating, still no caption: only the five-pixel ring border.
  EXPECT_EQ(pane->Caption()->height(), 0);
  pane->repaint();
  const QImage floating = KitTesting::Grab(pane);
  EXPECT_EQ(PixelAt(floating, 2, 2), qRgb(90, 90, 90));
  EXPECT_EQ(PixelAt(floating, 6, 6), qRgb(40, 80, 120));  // the band right inside the border
  KitTesting::Snapshot(pane, "docking/host_dialog_floating");

  // Dragging the ring border resizes the frame (once the X server holds the frame's size;
  // small enough to grow on the screen at either scale).
  pane->setGeometry(QRect(20, 20, 280, 140));
  ASSERT_TRUE(GuiTesting::WaitFor([&] {
    return pane->windowHandle() && pane->windowHandle()->isExposed() &&
           pane->windowHandle()->geometry().size() == pane->size() && pane->width() == 280;
  }));
  const QSize floatingSize = pane->size();
  const QPoint edge(pane->width() - 2, pane->height() / 2);
  const QPoint edgeGlobal = pane->mapToGlobal(edge);
  auto sendMouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, int dx) {
    const QPoint global = edgeGlobal + QPoint(dx, 0);
    QMouseEvent event(type, pane->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(pane, &event);
  };
  sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0);
  sendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 0);
  for (int dx : {10, 20, 40}) sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, dx);
  sendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 40);
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return pane->width() == floatingSize.width() + 40; }))
      << pane->width() << " from " << floatingSize.width();

  // Double clicks in the band dock and float it again.
  QTest::mouseDClick(host, Qt::LeftButton, {}, QPoint(40, 10));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return !pane->isFloating(); }));
  QTest::mouseDClick(host, Qt::LeftButton, {}, QPoint(40, 10));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return pane->isFloating(); }));
  QTest::mouseDClick(host, Qt::LeftButton, {}, QPoint(40, host->TitleBandHeight() + 20));
  QCoreApplication::processEvents();
  EXPECT_TRUE(pane->isFloating());
}

TEST_F(DockingPanes, HostDialogOutsideAPaneIgnoresItsBand) {
  BandDialog host;
  host.resize(200, 100);
  ShowAndWait(&host);
  const QPoint at = host.pos();
  QTest::mouseDClick(&host, Qt::LeftButton, {}, QPoint(30, 10));
  QTest::mousePress(&host, Qt::LeftButton, {}, QPoint(30, 10));
  QTest::mouseMove(&host, QPoint(90, 40));
  QTest::mouseRelease(&host, Qt::LeftButton, {}, QPoint(90, 40));
  EXPECT_EQ(host.pos(), at);
  EXPECT_EQ(host.windowTitle(), "DockingHost");
}

TEST_F(DockingPanes, SavedLayoutIsRestoredWhole) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath("Lumetra.ini");
  auto build = [](Frame& frame) {
    for (const char* name : {"Cameras", "Project", "Trackables"}) frame.Pane(name, Qt::LeftDockWidgetArea);
    frame.Pane("Streaming", Qt::RightDockWidgetArea);
    frame.Pane("Timeline", Qt::BottomDockWidgetArea);
  };
  QRect floatingFrame;
  {
    Frame first;
    build(first);
    ShowAndWait(&first.window);
    CRZDockingPaneManager& m = *first.manager;
    m.AttachPane(m.FindPane("Project"), m.FindPane("Cameras"));
    first.window.addDockWidget(Qt::RightDockWidgetArea, m.FindPane("Trackables"));
    m.FloatPane(m.FindPane("Streaming"), QRect(first.window.geometry().topRight() + QPoint(30, 40), QSize(240, 180)));
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return m.FindPane("Streaming")->isVisible(); }));
    QCoreApplication::processEvents();
    floatingFrame = m.FindPane("Streaming")->geometry();
    QSettings profile(file, QSettings::IniFormat);
    m.SaveLayout(profile, "Layout/MainFrame");
  }
  Frame second;
  build(second);
  ShowAndWait(&second.window);
  CRZDockingPaneManager& m = *second.manager;
  QSettings profile(file, QSettings::IniFormat);
  ASSERT_TRUE(m.LoadLayout(profile, "Layout/MainFrame"));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return m.FindPane("Streaming")->isFloating(); }));
  EXPECT_EQ(second.window.tabifiedDockWidgets(m.FindPane("Cameras")),
            QList<QDockWidget*>{m.FindPane("Project")});
  EXPECT_EQ(second.window.dockWidgetArea(m.FindPane("Trackables")), Qt::RightDockWidgetArea);
  EXPECT_EQ(second.window.dockWidgetArea(m.FindPane("Timeline")), Qt::BottomDockWidgetArea);
  EXPECT_EQ(m.FindPane("Streaming")->size(), floatingFrame.size());
  EXPECT_TRUE(GuiTesting::WaitFor([&] {
    return m.FindPane("Cameras")->Caption()->height() == 0 && m.FindPane("Project")->Caption()->height() == 0;
  }));
  EXPECT_FALSE(m.FindPane("Timeline")->Caption()->Collapsed());
  KitTesting::Snapshot(&second.window, "docking/restored");

  // A missing or damaged layout changes nothing.
  EXPECT_FALSE(m.LoadLayout(profile, "Layout/Nothing"));
  EXPECT_FALSE(m.RestoreState(QByteArray("not a layout")));
  EXPECT_EQ(second.window.dockWidgetArea(m.FindPane("Trackables")), Qt::RightDockWidgetArea);
}

// A pane's content may belong to someone else (a module's window, deleted with the engine
// core while the window closes): the pane and the captions settled later on its hiding
// panes must not reach for it.
TEST_F(DockingPanes, ContentDeletedByItsOwnerLeavesThePaneUsable) {
  Frame frame;
  auto* host = new BandDialog;
  CRZDockingPane* pane = frame.manager->CreatePane("Timeline", "Timeline", host, Qt::BottomDockWidgetArea);
  CRZDockingPane* other = frame.Pane("Cameras", Qt::BottomDockWidgetArea);
  ShowAndWait(&frame.window);
  ASSERT_TRUE(pane->HostDialogMode());
  // Hiding the window queues a caption update for every pane; the owner deletes the
  // content before the queue runs.
  frame.window.hide();
  delete host;
  QCoreApplication::processEvents();
  EXPECT_EQ(pane->Content(), nullptr);
  EXPECT_FALSE(pane->HostDialogMode());
  frame.manager->UpdateCaptions();
  EXPECT_FALSE(pane->Caption()->Collapsed());
  EXPECT_FALSE(other->Caption()->Collapsed());
}

namespace {

// Drags `pane` by its caption until the mouse is at `target` (global), as a user does.
void DragCaption(CRZDockingPane* pane, const QPoint& target) {
  QWidget* caption = pane->Caption();
  GuiTesting::Drag(caption, QPoint(caption->width() / 3, caption->height() / 2), target);
}

QTabBar* TabBarOfFrame(QWidget* frame) {
  for (QTabBar* bar : frame->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
    if (bar->isVisible()) return bar;
  return nullptr;
}

}  // namespace

// Panes dropped onto a floating pane share its frame as tabs; the frame takes its first
// pane's title whichever tab is selected, draws the floating ring, survives a saved layout
// and closes with its caption's button.
TEST_F(DockingPanes, PanesDroppedOnAFloatingPaneShareOneFrameTitledByItsFirstPane) {
  QByteArray saved;
  {
    Frame frame;
    CRZDockingPane* cameras = frame.Pane("Cameras");
    CRZDockingPane* project = frame.Pane("Project");
    frame.Pane("Trackables");
    ShowAndWait(&frame.window);
    const QPoint corner = frame.window.geometry().topRight();
    frame.manager->FloatPane(cameras, QRect(corner + QPoint(40, 20), QSize(280, 220)));
    frame.manager->FloatPane(project, QRect(corner + QPoint(40, 320), QSize(260, 200)));
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return cameras->isVisible() && project->isVisible(); }));

    DragCaption(project, cameras->geometry().center());
    QWidget* tabFrame = nullptr;
    ASSERT_TRUE(GuiTesting::WaitFor([&] {
      tabFrame = cameras->TabFrame();
      return tabFrame && project->TabFrame() == tabFrame && tabFrame->isVisible();
    }));
    EXPECT_TRUE(cameras->Floats());
    EXPECT_FALSE(cameras->isFloating());
    EXPECT_EQ(frame.manager->FindPane("Project"), project);
    EXPECT_EQ(frame.manager->Panes().size(), 3);
    QTabBar* bar = TabBarOfFrame(tabFrame);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->count(), 2);
    EXPECT_TRUE(KitTheme::IsDockingTabBar(bar));
    const QString first = bar->tabText(0);
    EXPECT_EQ(CRZDockingPaneManager::FirstPane(tabFrame)->windowTitle(), first);

    // The frame's title is its first pane's, whichever tab is selected; the selected pane
    // shows the frame's caption with the close button.
    for (int index : {1, 0, 1}) {
      SCOPED_TRACE(index);
      bar->setCurrentIndex(index);
      QCoreApplication::processEvents();
      EXPECT_TRUE(GuiTesting::WaitFor([&] { return tabFrame->windowTitle() == first; })) << tabFrame->windowTitle().toStdString();
      CRZDockingPane* selected = frame.manager->FindPane(bar->tabText(index));
      ASSERT_NE(selected, nullptr);
      EXPECT_TRUE(GuiTesting::WaitFor([&] { return !selected->Caption()->Collapsed(); }));
      EXPECT_TRUE(selected->Caption()->CloseButton()->isVisible());
    }
    // The ring of a floating frame round the tabs, no sunken frame inside.
    tabFrame->repaint();
    const QImage ring = KitTesting::Grab(tabFrame);
    const QRgb rings[] = {qRgb(0, 0, 0), qRgb(60, 60, 60), qRgb(90, 90, 90), qRgb(90, 90, 90), qRgb(0, 0, 0)};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(PixelAt(ring, i, tabFrame->height() / 2), rings[i]) << i;
    KitTesting::Snapshot(tabFrame, "docking/floating-tabs");

    // Moving another tab to the front retitles the frame.
    bar->moveTab(1, 0);
    const QString front = bar->tabText(0);
    ASSERT_NE(front, first);
    EXPECT_TRUE(GuiTesting::WaitFor([&] { return tabFrame->windowTitle() == front; }));
    bar->moveTab(1, 0);
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return tabFrame->windowTitle() == first; }));
    saved = frame.manager->SaveState();
  }
  // The shared frame comes back from a saved layout, titled as before.
  Frame second;
  for (const char* name : {"Cameras", "Project", "Trackables"}) second.Pane(name);
  ShowAndWait(&second.window);
  CRZDockingPaneManager& m = *second.manager;
  ASSERT_TRUE(m.RestoreState(saved));
  CRZDockingPane* cameras = m.FindPane("Cameras");
  CRZDockingPane* project = m.FindPane("Project");
  ASSERT_NE(cameras, nullptr);
  ASSERT_NE(project, nullptr);
  QWidget* tabFrame = nullptr;
  ASSERT_TRUE(GuiTesting::WaitFor([&] {
    tabFrame = cameras->TabFrame();
    return tabFrame && project->TabFrame() == tabFrame && tabFrame->isVisible();
  }));
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return tabFrame->windowTitle() == CRZDockingPaneManager::FirstPane(tabFrame)->windowTitle(); }));
  EXPECT_FALSE(m.FindPane("Trackables")->Floats());

  // The frame's close button closes the frame's panes; the frame goes with them, and a
  // pane opened again floats alone where the frame was.
  QTabBar* bar = TabBarOfFrame(tabFrame);
  ASSERT_NE(bar, nullptr);
  CRZDockingPane* selected = m.FindPane(bar->tabText(bar->currentIndex()));
  ASSERT_NE(selected, nullptr);
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return selected->Caption()->CloseButton()->isVisible(); }));
  const QRect place = tabFrame->geometry();
  const QPointer<QWidget> closedFrame = tabFrame;
  QTest::mouseClick(selected->Caption()->CloseButton(), Qt::LeftButton);
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return cameras->isHidden() && project->isHidden(); }));
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return !closedFrame || !closedFrame->isVisible(); }));
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return cameras->isFloating() && project->isFloating(); }));
  EXPECT_EQ(m.Panes().size(), 3);
  project->show();
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return project->isVisible() && project->isFloating(); }));
  EXPECT_EQ(project->geometry(), place);
  EXPECT_TRUE(cameras->isHidden());
  EXPECT_TRUE(!closedFrame || !closedFrame->isVisible());
}
