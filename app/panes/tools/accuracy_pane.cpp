/*
 * Measures the distance between two markers and shows how far it is from a wand length typed by
 * the user. The constructor builds the length field, the wand picture and the result area.
 * UpdateMeasurement takes the marker positions from the core, and MeasurementMarkup turns count,
 * distance and typed text into either a result or a notice.
 */
#include "app/panes/tools/accuracy_pane.h"

#include "app/kit/markup_static.h"
#include "app/panes/tools/tool_pictures.h"
#include "core/app_core.h"
#include "engine/include/QVLumetrax64Types.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// A printf format that takes two doubles: first the distance in millimetres, then the error in
// percent. The doubled percent sign prints a single one, so any literal percent sign added here
// must be doubled too.
constexpr const char* kMeasured =
    "<Border  Background='{x:Static SystemColors.ControlBrush}' HorizontalAlignment='Center'>\t\t\t<StackPanel><Grid>"
    "\t\t\t\t<Grid.ColumnDefinitions>\t\t\t\t\t<ColumnDefinition MinWidth='90'/>\t\t\t\t\t<ColumnDefinition "
    "MinWidth='150'/>\t\t\t\t</Grid.ColumnDefinitions>\t\t\t\t\t\t\t\t<Grid.RowDefinitions>\t\t\t\t\t\t\t\t\t"
    "<RowDefinition MinHeight='30'/>\t\t\t\t\t\t\t\t\t<RowDefinition MinHeight='30'/>\t\t\t\t\t\t\t\t\t<RowDefinition "
    "MinHeight='30'/>\t\t\t\t\t\t\t\t</Grid.RowDefinitions>\t\t\t\t\t\t\t\t<TextBlock Grid.Row='1' Grid.Column='0' "
    "Text='Error' TextAlignment='Left' Foreground='#ffffff' FontSize='16' Margin='5,9,2,2'/>\t\t\t\t\t\t\t\t<TextBlock "
    "Grid.Row='0' Grid.Column='0' Text='Measured' TextAlignment='Left' Foreground='#ffffff' FontSize='16' "
    "Margin='5,9,2,2'/>\t\t\t\t\t\t\t\t<TextBlock Grid.Row='0' Grid.Column='1' Text='%.1f mm' TextAlignment='Center' "
    "Foreground='#ffffff' FontSize='26' Margin='2,2,5,2'/>\t\t\t\t\t\t\t\t<TextBlock Grid.Row='1' Grid.Column='1' "
    "Text='%.1f %%' TextAlignment='Center' Foreground='#ffffff' FontSize='26' Margin='2,2,5,2'/>\t\t\t\t\t\t\t"
    "</Grid></StackPanel></Border>";

// The text goes into the markup unescaped, so it must not contain markup characters.
QString Notice(const char* text) {
  return QString("<Border  Background='{x:Static SystemColors.ControlBrush}'>\t\t\t<StackPanel "
                 "VerticalAlignment='Center'>\t\t\t\t\t\t\t\t<TextBlock TextAlignment='Center' Foreground='#ffffff' "
                 "FontSize='16' Margin='5,9,2,2'>%1</TextBlock>    \t\t</StackPanel></Border>")
      .arg(text);
}

}  // namespace

cAccuracyDialog::cAccuracyDialog(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  ToolPanes::ApplyPaneLook(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);

  auto* wand = new QGroupBox("Accuracy Measurement", this);
  auto* wandLayout = new QVBoxLayout(wand);
  auto* lengthRow = new QHBoxLayout;
  mLength = new QLineEdit(wand);
  mLength->setFixedWidth(64);
  lengthRow->addStretch(1);
  lengthRow->addWidget(mLength);
  lengthRow->addWidget(new QLabel("mm", wand));
  lengthRow->addStretch(1);
  wandLayout->addLayout(lengthRow);
  mPicture = new CMarkupStatic(wand);
  mPicture->setMinimumHeight(54);
  wandLayout->addWidget(mPicture);
  layout->addWidget(wand);

  auto* live = new QGroupBox("Real-Time Accuracy Measurement", this);
  auto* liveLayout = new QVBoxLayout(live);
  mResult = new CMarkupStatic(live);
  mResult->setMinimumHeight(100);
  liveLayout->addWidget(mResult);
  layout->addWidget(live);
  layout->addStretch(1);

  ResetWandLength();
  ToolPictures::Register(ToolPictures::kAccuracyWand);
  mPicture->SetMarkupText(ToolPictures::PictureMarkup(ToolPictures::kAccuracyWand));
}

void cAccuracyDialog::ResetWandLength() { mLength->setText(QString::asprintf("%d", kDefaultWandLength)); }

// The distance is in metres and the typed length in millimetres. For 0.501 and "500" the length
// becomes 0.5, and the result reads 501.0 mm with an error of 0.2 %. The error has no sign, so
// 0.499 gives 0.2 % as well.
QString cAccuracyDialog::MeasurementMarkup(int markers, float distance, const QString& lengthText) {
  if (markers != 2) return Notice("Need 2 Markers In View");
  const double length = ToolPanes::LeadingDouble(lengthText) / 1000.0;
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // lengths, before the division below.
  if (!(length > 0.0)) return Notice("Enter Wand Length");
  const double error = std::fabs(static_cast<double>(distance) / length - 1.0) * 100.0;
  return QString::asprintf(kMeasured, static_cast<double>(distance) * 1000.0, error).left(4095);
}

void cAccuracyDialog::UpdateMeasurement() {
  if (!mThrottle.Due(this)) return;
  const int count = mCore.MarkerCount();
  float distance = 0.0f;
  // For other counts the distance stays 0, which is never shown because MeasurementMarkup checks
  // the count first.
  if (count == 2) {
    const ::Marker* a = mCore.Marker(0);
    const ::Marker* b = mCore.Marker(1);
    if (a && b) {
      const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
      distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  }
  // The length is read afresh each time, so a new entry takes effect at the next update without a
  // signal connection.
  mResult->SetMarkupText(MeasurementMarkup(count, distance, mLength->text()));
}
