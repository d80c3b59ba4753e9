/*
 * Collects the names of the cameras and engine modules, turns them into one bounded markup text
 * and shows it under a version line and a build line. The constructor copies the names, passes
 * them to InformationMarkup, keeps the result in mMarkup and feeds that same text to the markup
 * control. The text is made once per dialog, so a camera connected while the box is open does not
 * appear in it.
 */
#include "app/shell/about_dialog.h"

#include "app/kit/markup_static.h"
#include "camera/manager/camera_list.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/library_info.h"
#include "core/app_core.h"
#include "core/modules/application_module.h"
#include "streaming/orbicast_helper.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

namespace {

constexpr size_t kMarkupLimit = 8192;

template <class... Args>
std::string Piece(const char* format, Args... args) {
  // A piece holds at most 4095 characters; a longer one is shortened here, before the limit on the
  // whole text is checked.
  char text[4096];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

std::string CAboutDlg::InformationMarkup(const std::vector<std::string>& cameras,
                                         const std::vector<std::string>& modules) {
  std::string markup;
  // The first piece that would pass the limit ends the text: the tags still open are
  // closed (there is always room for them), so the markup stays whole.
  const std::string closing = "</StackPanel></ScrollViewer></Border>";
  const std::string endBlock = "</TextBlock>";
  bool full = false;
  bool inBlock = false;
  auto add = [&](const std::string& piece) {
    // The two closers take 12 and 37 characters, so text and piece together may reach 8142 and the
    // finished markup 8191. Once full is set, later pieces are refused even if they would fit, so
    // nothing follows a gap.
    if (full || markup.size() + piece.size() + endBlock.size() + closing.size() >= kMarkupLimit) {
      full = true;
      return;
    }
    markup += piece;
    // A title closes itself and leaves the flag alone. The prefix test runs first and guarantees
    // 11 characters, which keeps size() - 2 in range.
    if (piece.rfind("<TextBlock ", 0) == 0 && piece.compare(piece.size() - 2, 2, "/>") != 0) inBlock = true;
    if (piece == endBlock) inBlock = false;
  };
  add("<Border Background='{x:Static SystemColors.ControlBrush}'><ScrollViewer><StackPanel>");
  add("<TextBlock Text='Connected Devices' TextAlignment='Center' Foreground='#C0C0C0' FontSize='17' "
      "Margin='0,5,0,0'/>");
  add("<TextBlock TextWrapping='Wrap' Margin='5,5,5,5' Foreground='#C0C0C0' "
      "Background='{x:Static SystemColors.ControlBrush}' HorizontalAlignment='Center'>");
  for (const std::string& camera : cameras) add(Piece("%s<LineBreak/>", camera.c_str()));
  add("</TextBlock>");
  add("<TextBlock  Text='Installed Components' TextAlignment='Center' Foreground='#C0C0C0' FontSize='17' "
      "Margin='0,0,0,0'/>");
  add("<TextBlock Margin='5,5,5,5' Foreground='#C0C0C0' Background='{x:Static SystemColors.ControlBrush}' "
      "HorizontalAlignment='Center'>");
  for (const char* line : {"Camera Calibration Module<LineBreak/>", "Point Cloud Module<LineBreak/>",
                           "Trackables Module<LineBreak/>", "Single Camera Tracking Module<LineBreak/>"}) {
    add(line);
  }
  const std::string vrpn = cAppCore::VRPNVersion();
  // Drops whatever precedes the first digit, so "abc 7.3" is shown as 7.3; with no digit the
  // version is left blank.
  const size_t digit = vrpn.find_first_of("0123456789");
  add(Piece("VRPN Streaming Module (v. %s)<LineBreak/>", digit == std::string::npos ? "" : vrpn.c_str() + digit));
  add("Trackd Streaming Module (v. 5.5)<LineBreak/>");
  unsigned char version[4] = {};
  OrbicastHelper::OrbicastVersion(version);
  add(Piece("Orbicast Streaming Module (v. %d.%d.%d.%d)<LineBreak/>", version[0], version[1], version[2], version[3]));
  add(Piece("Helivex Camera Subsystem (v. %s)<LineBreak/>", Visorium::LibraryVersionText()));
  add("Lumetra Subsystem<LineBreak/>");
  add("Lumetra Application UI<LineBreak/>");
  for (const std::string& module : modules) add(Piece("%s<LineBreak/>", module.c_str()));
  // The components block gets its end tag here even when nothing was cut. After a cut this closes
  // whichever block was open, or adds nothing if the cut fell between blocks.
  if (inBlock) markup += endBlock;
  markup += closing;
  return markup;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(kCaption);
  std::vector<std::string> cameras, modules;
  // Without a manager no list is built and the devices block stays empty.
  if (Visorium::CameraManager::Existing()) {
    Visorium::CameraList list;
    for (int i = 0; i < list.Count(); ++i) cameras.emplace_back(list.Name(i));
  }
  if (cAppCore* core = cAppCore::Existing()) {
    for (int i = 0; i < core->ModuleCount(); ++i) {
      if (cApplicationModule* module = core->ModuleAt(i)) modules.emplace_back(module->ModuleName());
    }
  }
  mMarkup = InformationMarkup(cameras, modules);

  auto* layout = new QVBoxLayout(this);
  auto* versionLine = new QLabel(QString::asprintf("Version %s 64-bit", "2.5.3"), this);
  versionLine->setObjectName("Static1055");
  auto* buildLine =
      new QLabel(QString::asprintf("Build #%d: %s", cAppCore::BuildChangelist(), cAppCore::BuildStamp()), this);
  buildLine->setObjectName("Static1045");
  layout->addWidget(versionLine);
  layout->addWidget(buildLine);
  auto* group = new QGroupBox(kCaption, this);
  auto* groupLayout = new QVBoxLayout(group);
  // The kit's markup control, over a scroll area that stands for the markup's ScrollViewer.
  auto* scroll = new QScrollArea(group);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The scroll area owns the control through Qt's parent chain; mInformation only points to it and
  // must not be deleted.
  mInformation = new CMarkupStatic(scroll);
  mInformation->setObjectName("Static1079");
  mInformation->SetMarkupText(QString::fromStdString(mMarkup));
  scroll->setWidget(mInformation);
  groupLayout->addWidget(scroll);
  layout->addWidget(group, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  setSizeGripEnabled(true);
  resize(360, 420);
}
