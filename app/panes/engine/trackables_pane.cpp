/*
 * Shows the selected trackable's settings in a property grid, writes edits back to it, creates
 * trackables from markers and displays solver statistics. BuildGrid copies the settings into
 * mSettings and the marker positions into the mMarker arrays, and fills the grid from those
 * copies. A changed value makes OnGridNotify read the items back into mSettings, after which
 * ApplyToTrackable hands the whole copy to the trackable. Since an edit writes back everything and
 * not just one field, BuildGrid has to run again whenever the selection or the trackable's own
 * data changes. UpdateStatistics is independent of the grid and walks the whole trackable list.
 */
#include "app/panes/engine/trackables_pane.h"

#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/panes/engine/engine_pane_texts.h"
#include "core/app_core.h"
#include "core/app_core_listener.h"
#include "tracking/trackables/trackable_list.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

int Whole(double value) { return static_cast<int>(value); }   // cut towards zero

// Copies a text into a fixed field when it differs; true when it changed.
bool CopyWhenDifferent(const QByteArray& text, char* field, size_t size) {
  // One byte stays reserved for the terminator, so a 10-byte text going into an 8-byte field is
  // cut to 7 bytes. The size must be at least 1, because size - 1 would wrap round to a huge value
  // for 0.
  const size_t length = std::min(static_cast<size_t>(text.size()), size - 1);
  if (std::strncmp(field, text.constData(), size) == 0 && std::strlen(field) == length) return false;
  // Clearing the whole field supplies the terminator that the copy below does not write, and
  // removes the tail of a longer earlier text.
  std::memset(field, 0, size);
  std::memcpy(field, text.constData(), length);
  return true;
}

}  // namespace

// Stacks three groups: creation buttons, settings grid and statistics. BuildGrid runs last because
// it fills mGrid, and it asks the core for the current trackable straight away, so the core must
// be able to answer while the pane is being constructed.
cTrackablesDialog::cTrackablesDialog(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  EnginePanes::ApplyPaneLook(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);

  auto* create = new QGroupBox(QStringLiteral("Trackables"), this);
  auto* createLayout = new QHBoxLayout(create);
  mFromVisible = new QPushButton(QStringLiteral("Create From Visible"), create);
  mFromSelection = new QPushButton(QStringLiteral("Create From Selection"), create);
  createLayout->addWidget(mFromVisible);
  createLayout->addStretch();
  createLayout->addWidget(mFromSelection);
  outer->addWidget(create);

  auto* settings = new QGroupBox(QStringLiteral("Trackable Settings"), this);
  auto* settingsLayout = new QVBoxLayout(settings);
  mGrid = new PropertyGrid(settings);
  EnginePanes::ApplyGridLook(mGrid);
  mGrid->ShowHelp(true);
  settingsLayout->addWidget(mGrid);
  // Only this group has a stretch factor, so the grid takes the spare height when the pane grows.
  outer->addWidget(settings, 1);

  auto* statistics = new QGroupBox(QStringLiteral("Trackable Engine Statistics"), this);
  auto* statisticsLayout = new QVBoxLayout(statistics);
  mStatistics = new CMarkupStatic(statistics);
  mStatistics->setMinimumHeight(120);
  statisticsLayout->addWidget(mStatistics);
  outer->addWidget(statistics);

  // The pane is the context object of these connections, so Qt drops them when it is destroyed and
  // no handler runs on a dead pane.
  connect(mFromVisible, &QPushButton::clicked, this, [this] { OnCreateFromVisible(); });
  connect(mFromSelection, &QPushButton::clicked, this, [this] { OnCreateFromSelection(); });
  connect(mGrid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  BuildGrid();
}

// Qt deletes the child widgets through their parents. The pane does not own mTrackable and leaves
// it alone.
cTrackablesDialog::~cTrackablesDialog() = default;

// Discards the old content and builds new items, so an item pointer kept from before a call must
// not be used after it. Values return to the pane in three ways: through a Binding, through the
// text items mName and mModelFile, or through a variable whose address the item was given. A new
// setting needs one of these, or its edit never reaches mSettings.
void cTrackablesDialog::BuildGrid() {
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  // The bindings and the two text item pointers refer to items of the previous content, so they
  // have to go together with it.
  mBindings.clear();
  mName = mModelFile = nullptr;

  cTrackable* trackable = mCore.CurrentTrackable();
  mTrackable = trackable;
  // A null mTrackable also makes OnGridNotify ignore notifications while nothing is selected. This
  // early return needs its own EndUpdate to pair with the BeginUpdate above.
  if (!trackable) {
    mGrid->AddCategory(QString::fromLatin1(kNoSelection));
    mGrid->EndUpdate();
    return;
  }
  mSettings = trackable->Settings();
  // Refers to the pane's copy and not to the trackable, so addresses taken through it below stay
  // valid after this method returns.
  cTrackableSettings& s = mSettings;

  // Item makers: each adds the item, shows the copy's value and keeps how to read it back.
  auto bind = [this](PropertyGridItem* item, const char* description, auto show, auto read) {
    if (description) item->SetDescription(QString::fromLatin1(description));
    // The value is shown as soon as the item is bound. OnGridNotify reads every bound item on any
    // edit, so an item left without its value would overwrite its setting as soon as some other
    // item was edited.
    mBindings.push_back({item, show, read});
    mBindings.back().show(item, mSettings);
    return item;
  };
  // The stored closures capture the member pointer by value because they run long after BuildGrid
  // has returned. Their casts hold only because each maker binds the same item type that it
  // creates.
  auto flag = [&](PropertyGridItem* parent, const char* caption, bool cTrackableSettings::*field,
                  const char* description) {
    return bind(parent->AddChildItem(new PropertyGridItemBool(QString::fromLatin1(caption))), description,
                [field](PropertyGridItem* i, const cTrackableSettings& v) { static_cast<PropertyGridItemBool*>(i)->SetBool(v.*field); },
                [field](const PropertyGridItem* i, cTrackableSettings& v) {
                  v.*field = static_cast<const PropertyGridItemBool*>(i)->GetBool();
                });
  };
  auto number = [&](PropertyGridItem* parent, const char* caption, int32_t cTrackableSettings::*field,
                    const char* description) {
    return bind(parent->AddChildItem(new PropertyGridItemNumber(QString::fromLatin1(caption))), description,
                [field](PropertyGridItem* i, const cTrackableSettings& v) { static_cast<PropertyGridItemNumber*>(i)->SetNumber(v.*field); },
                [field](const PropertyGridItem* i, cTrackableSettings& v) {
                  v.*field = static_cast<const PropertyGridItemNumber*>(i)->GetNumber();
                });
  };
  // A double item over a float field shown as value x scale and read back as value / scale.
  auto scaled = [&](PropertyGridItem* parent, const char* caption, float cTrackableSettings::*field, double scale,
                    bool whole, const char* description) {
    return bind(parent->AddChildItem(new PropertyGridItemDouble(QString::fromLatin1(caption))), description,
                [field, scale, whole](PropertyGridItem* i, const cTrackableSettings& v) {
                  // With a scale of 1000 a field in metres appears in millimetres: 0.25 is shown
                  // as 250, and the read closure below turns 250 back into 0.25.
                  const double shown = static_cast<double>(v.*field) * scale;
                  // The small nudge makes up for float fields lying just under a whole number. A
                  // stored 0.01f times 1000 gives about 9.9999998, which Whole would cut to 9;
                  // with 1e-6 added it becomes 10. Negative values are nudged the other way, since
                  // the cut goes towards zero.
                  static_cast<PropertyGridItemDouble*>(i)->SetDouble(whole ? Whole(shown + (shown < 0 ? -1e-6 : 1e-6)) : shown);
                },
                [field, scale](const PropertyGridItem* i, cTrackableSettings& v) {
                  v.*field = static_cast<float>(static_cast<const PropertyGridItemDouble*>(i)->GetDouble() / scale);
                });
  };

  PropertyGridItem* general = mGrid->AddCategory(QStringLiteral("General Properties"));
  // A text item without a Binding: OnGridNotify handles it separately, because a changed name must
  // also be announced to the listener. The local 8-bit encoding used here has to match the one
  // used when the text is read back.
  mName = general->AddChildItem(new PropertyGridItem(QStringLiteral("Name"), QString::fromLocal8Bit(s.name)));
  mName->SetDescription(QStringLiteral("The name of the trackable."));
  number(general, "Trackable ID", &cTrackableSettings::id,
         "The user definable reference designator for the trackable.");
  general->Expand();

  PropertyGridItem* solver = mGrid->AddCategory(QStringLiteral("Solver Parameters"));
  flag(solver, "Enabled", &cTrackableSettings::enabled, "Enable tracking of this trackable.");
  scaled(solver, "Max Marker Deflection", &cTrackableSettings::maxMarkerDeflection, 1000.0, true,
         "The maximum distance a marker can deviate from it's ideal position before it is not considered as part "
         "of the trackable. (in mm)");
  number(solver, "Min Marker Count", &cTrackableSettings::minMarkerCount,
         "The minimum number of tracked markers within a trackable to consider the result as a possible solution.");
  number(solver, "Min Hit Count", &cTrackableSettings::minHitCount,
         "The minimum number of successful inter-marker distance checks within trackable marker tolerance to "
         "designate a marker as tracked.");
  auto* flexibility = bind(
      solver->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Flexibility"))),
      "The flexibility parameter allows the shape of the trackable to deform and match the point cloud markers.",
      [](PropertyGridItem* i, const cTrackableSettings& v) {
        // The field is a fraction and the grid shows a percentage, so 0.25 appears as 25.
        static_cast<PropertyGridItemDouble*>(i)->SetDouble(static_cast<double>(v.flexibility) * 100.0);
      },
      [](const PropertyGridItem* i, cTrackableSettings& v) {
        // Clamping after the division keeps the stored fraction within 0 to 1: an item value of
        // 150 becomes 1.5 and is stored as 1.0.
        v.flexibility = std::clamp(static_cast<float>(static_cast<const PropertyGridItemDouble*>(i)->GetDouble() / 100.0), 0.0f, 1.0f);
      });
  // The range is in shown units, so it is 0 to 100 and not 0 to 1. The cast is needed because bind
  // returns the base item type.
  static_cast<PropertyGridItemDouble*>(flexibility)->SetSlider(0, 100);
  flag(solver, "Share Markers", &cTrackableSettings::shareMarkers,
       "Allow markers of this trackable to be used by other trackables.");
  number(solver, "Dynamic Override", &cTrackableSettings::dynamicOverride,
         "Override dynamic constraints after this many frames and allow a solution that was previously rejected by "
         "the dynamic constraint conditions.  Set to 0 to disable.");
  number(solver, "Static Override", &cTrackableSettings::staticOverride,
         "Override static constraints after this many frames and allow a solution that was previously rejected by "
         "the static constraint conditions.  Set to 0 to disable.");
  flag(solver, "Precise Orientation", &cTrackableSettings::preciseOrientation,
       "More CPU intensive orientation calculation.");
  flag(solver, "Force Exhaustive", &cTrackableSettings::forceExhaustive,
       "Force exhaustive search of point cloud even when an initial acceptable solution is found.");
  bind(solver->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Calculation Time"))),
       "Maximum amount of time to solve the trackable per frame (in milliseconds).",
       [](PropertyGridItem* i, const cTrackableSettings& v) { static_cast<PropertyGridItemDouble*>(i)->SetDouble(v.calculationTime); },
       [](const PropertyGridItem* i, cTrackableSettings& v) {
         v.calculationTime = static_cast<const PropertyGridItemDouble*>(i)->GetDouble();
       });
  number(solver, "Acquisition Delay", &cTrackableSettings::acquisitionDelay,
         "While trackable is untracked, only search point cloud every Nth frame.");
  solver->Expand();

  PropertyGridItem* display = mGrid->AddCategory(QStringLiteral("Display Options"));
  bind(display->AddChildItem(new PropertyGridItemColor(QStringLiteral("Color"))), "The trackable's color.",
       [](PropertyGridItem* i, const cTrackableSettings& v) {
         uint32_t packed = 0;
         for (int c = 0; c < 3; ++c) {
           // Clamping keeps each channel inside its own byte. A channel of 1.2 would give 306,
           // whose ninth bit would spill into the next channel.
           const int byte = std::clamp(static_cast<int>(v.color[c] * 255.0f), 0, 255);
           // Channel 0 goes into the lowest byte. A colour of 1.0, 0.5, 0.0 gives the bytes 255,
           // 127 and 0, packed as 0x007FFF.
           packed |= static_cast<uint32_t>(byte) << (8 * c);
         }
         static_cast<PropertyGridItemColor*>(i)->SetColor(packed);
       },
       [](const PropertyGridItem* i, cTrackableSettings& v) {
         const uint32_t packed = static_cast<const PropertyGridItemColor*>(i)->GetColor();
         // Undoes the packing in the same channel order. Channels come back in steps of 1/255, so
         // a 0.5 that was shown as 127 is stored as about 0.498 after any edit in the grid.
         for (int c = 0; c < 3; ++c) v.color[c] = static_cast<float>((packed >> (8 * c)) & 0xff) / 255.0f;
       });
  flag(display, "Label", &cTrackableSettings::displayLabel, "Show the trackable label.");
  flag(display, "Tracked", &cTrackableSettings::displayTracked, "Show the trackable when tracked.");
  flag(display, "Untracked", &cTrackableSettings::displayLastKnown,
       "Show the last known location of the trackable when untracked.");
  flag(display, "Pivot", &cTrackableSettings::displayPivot, "Show the trackable's pivot point.");
  flag(display, "Untracked Markers", &cTrackableSettings::displayUntrackedMarkers,
       "Show untracked markers of the trackable.");
  flag(display, "Quality", &cTrackableSettings::displayQualityInterconnects,
       "Interconnects between trackable markers turn red as the distance deviates from the defined distance.");
  flag(display, "Marker Quality", &cTrackableSettings::displayQualityTint,
       "Markers are ranked for quality.  Markers with lower quality ratings are tinted red.");
  flag(display, "Orientation", &cTrackableSettings::displayLocalAxes, "Show trackable's local coordinate system axes.");
  flag(display, "Model Replace", &cTrackableSettings::displayModelReplaces,
       "When true and a valid 3D model is loaded the model will draw instead of the trackable.");
  // The second text item without a Binding. The model's scale, angles and offsets hang below it as
  // child items and are bound in the usual way, unscaled.
  mModelFile = display->AddChildItem(new PropertyGridItem(QStringLiteral("3DS Model"), QString::fromLocal8Bit(s.modelFile)));
  mModelFile->SetDescription(QStringLiteral("Filename of a compatible 3DS Model."));
  scaled(mModelFile, "Scale", &cTrackableSettings::modelScale, 1.0, false, nullptr);
  scaled(mModelFile, "Yaw", &cTrackableSettings::modelYaw, 1.0, false, nullptr);
  scaled(mModelFile, "Pitch", &cTrackableSettings::modelPitch, 1.0, false, nullptr);
  scaled(mModelFile, "Roll", &cTrackableSettings::modelRoll, 1.0, false, nullptr);
  scaled(mModelFile, "X", &cTrackableSettings::modelX, 1.0, false, nullptr);
  scaled(mModelFile, "Y", &cTrackableSettings::modelY, 1.0, false, nullptr);
  scaled(mModelFile, "Z", &cTrackableSettings::modelZ, 1.0, false, nullptr);
  display->Expand();

  PropertyGridItem* history = mGrid->AddCategory(QStringLiteral("Display History"));
  flag(history, "Position History", &cTrackableSettings::positionHistory, "Show historical position.");
  flag(history, "Orientation History", &cTrackableSettings::orientationHistory, "Show historical orientation axes.");
  // A double with a slider over an int field; read back whole, some clamped.
  auto sliderInt = [&](const char* caption, int32_t cTrackableSettings::*field, double low, double high, int clampLow,
                       int clampHigh, const char* description) {
    auto* item = bind(history->AddChildItem(new PropertyGridItemDouble(QString::fromLatin1(caption))), description,
                      [field](PropertyGridItem* i, const cTrackableSettings& v) {
                        static_cast<PropertyGridItemDouble*>(i)->SetDouble(v.*field);
                      },
                      [field, clampLow, clampHigh](const PropertyGridItem* i, cTrackableSettings& v) {
                        // The fraction is cut before the clamp, so for History Length an item
                        // value of 0.5 becomes 0 and is then raised to 1.
                        v.*field = std::clamp(Whole(static_cast<const PropertyGridItemDouble*>(i)->GetDouble()),
                                              clampLow, clampHigh);
                      });
    static_cast<PropertyGridItemDouble*>(item)->SetSlider(low, high);
  };
  // The slider ends at 1000, but the stored value is limited separately to kMaxHistory - 1.
  sliderInt("History Length", &cTrackableSettings::historyLength, 1, 1000, 1, cTrackableSettings::kMaxHistory - 1,
            "The number of historical data samples for trackable position and orientation.");
  // The full int32 range makes the clamp pass the value through unchanged, here and for
  // Orientation Size; only the slider has the range 1 to 100.
  sliderInt("Orientation Spread", &cTrackableSettings::orientationHistorySpread, 1, 100, INT32_MIN, INT32_MAX,
            "The spacing of historical trackable orientation axes markers.");
  sliderInt("Orientation Size", &cTrackableSettings::orientationHistorySize, 1, 100, INT32_MIN, INT32_MAX,
            "The size of historical trackable orientation axes markers.");
  history->Expand();

  PropertyGridItem* smoothing = mGrid->AddCategory(QStringLiteral("Smoothing Settings"));
  // The two smoothing items get the address of their field in mSettings instead of a Binding, so
  // the read loop in OnGridNotify does not cover them.
  smoothing
      ->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Translation"), s.translationSmoothing, {}, &s.translationSmoothing))
      ->SetDescription(QStringLiteral("Apply Kalman smoothing to the trackable's translation.  Typical values range "
                                      "from 0 to 1.0.  Use 0 to disable smoothing."));
  smoothing
      ->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Rotation"), s.rotationSmoothing, {}, &s.rotationSmoothing))
      ->SetDescription(QStringLiteral("Apply Kalman smoothing to the trackable's rotation.  Typical values range from "
                                      "0 to 1.0.  Use 0 to disable smoothing."));
  smoothing->Expand();

  PropertyGridItem* markers = mGrid->AddCategory(QStringLiteral("Marker Locations"));
  // The limit matches the 100 slots of each mMarker array, and ApplyToTrackable uses the same one.
  // Markers beyond it get no item and are not written from the arrays.
  for (int i = 0; i < trackable->MarkerCount() && i < 100; ++i) {
    const Marker* m = trackable->GetMarker(i);
    if (!m) continue;
    // Slot i belongs to marker index i even when an earlier marker was skipped, because
    // ApplyToTrackable looks the markers up by that index. Positions are metres in the marker and
    // millimetres in the slot, so 0.0125 becomes 12.5.
    mMarkerX[i] = m->x * 1000.0, mMarkerY[i] = m->y * 1000.0, mMarkerZ[i] = m->z * 1000.0;
    PropertyGridItem* marker = markers->AddChildItem(new PropertyGridItem(QString::asprintf("Marker #%d", i)));
    marker->SetFlags(0);
    // Each coordinate item is given the address of its slot, from which ApplyToTrackable later
    // takes the position. The slots are members of the pane, so the addresses remain valid between
    // builds.
    marker->AddChildItem(new PropertyGridItemDouble(QStringLiteral("X (mm)"), mMarkerX[i], QStringLiteral("%.6f"), &mMarkerX[i]));
    marker->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Y (mm)"), mMarkerY[i], QStringLiteral("%.6f"), &mMarkerY[i]));
    marker->AddChildItem(new PropertyGridItemDouble(QStringLiteral("Z (mm)"), mMarkerZ[i], QStringLiteral("%.6f"), &mMarkerZ[i]));
  }

  PropertyGridItem* dynamic = mGrid->AddCategory(QStringLiteral("Dynamic Constraints"));
  PropertyGridItem* translation = dynamic->AddChildItem(new PropertyGridItem(QStringLiteral("Translation")));
  translation->SetFlags(0);
  flag(translation, "Translation", &cTrackableSettings::dynamicTranslation, nullptr);
  // Shown as whole millimetres like the marker deflection, while the rotation limit below is
  // already in degrees and keeps its fraction.
  scaled(translation, "Max Translation/Frame", &cTrackableSettings::maxTranslation, 1000.0, true,
         "Maximum allowable translation per frame before a trackable solution is determined invalid. (in mm)");
  translation->Expand();
  PropertyGridItem* rotation = dynamic->AddChildItem(new PropertyGridItem(QStringLiteral("Rotation")));
  rotation->SetFlags(0);
  flag(rotation, "Rotation", &cTrackableSettings::dynamicRotation, nullptr);
  scaled(rotation, "Max Rotation/Frame", &cTrackableSettings::maxRotation, 1.0, false,
         "Maximum allowable rotation per frame before a trackable solution is determined invalid. (in degrees)");
  rotation->Expand();
  dynamic->Expand();

  PropertyGridItem* statics = mGrid->AddCategory(QStringLiteral("Static Constraints"));
  // Member pointers let one loop build the three axis groups. Each row must pair the switch and
  // the bounds of the same axis, because the compiler cannot notice a swapped field of the same
  // type.
  struct Axis {
    const char* name;
    bool cTrackableSettings::*on;
    float cTrackableSettings::*low;
    float cTrackableSettings::*high;
    const char* switchDescription;
    const char* boundsDescription;
  };
  const Axis axes[3] = {
      {"Yaw", &cTrackableSettings::staticYaw, &cTrackableSettings::yawGreaterThan, &cTrackableSettings::yawLessThan,
       "Static yaw constraint ensures the yaw rotation falls within a range of values.",
       "Yaw must fall between the two static constraint values or the potential solution is determined invalid. (in "
       "degrees)"},
      {"Pitch", &cTrackableSettings::staticPitch, &cTrackableSettings::pitchGreaterThan,
       &cTrackableSettings::pitchLessThan, "Static pitch constraint ensures the pitch rotation falls within a range of values.",
       "Pitch must fall between the two static constraint values or the potential solution is determined invalid. "
       "(in degrees)"},
      {"Roll", &cTrackableSettings::staticRoll, &cTrackableSettings::rollGreaterThan, &cTrackableSettings::rollLessThan,
       "Static roll constraint ensures the roll rotation falls within a range of values.",
       "Roll must fall between the two static constraint values or the potential solution is determined invalid. (in "
       "degrees)"},
  };
  // Both bounds of an axis share one description, since the text explains the range as a whole.
  for (const Axis& axis : axes) {
    PropertyGridItem* group = statics->AddChildItem(new PropertyGridItem(QString::fromLatin1(axis.name)));
    group->SetFlags(0);
    flag(group, axis.name, axis.on, axis.switchDescription);
    scaled(group, "Greater Than", axis.low, 1.0, false, axis.boundsDescription);
    scaled(group, "Less Than", axis.high, 1.0, false, axis.boundsDescription);
  }
  statics->Expand();
  mGrid->EndUpdate();
}

// Takes no notice of which item changed: one edit reads back all bound items, so the outcome does
// not depend on the item passed in.
void cTrackablesDialog::OnGridNotify(int code, PropertyGridItem* item) {
  (void)item;
  if (code != kPropertyGridValueChanged || !mTrackable) return;
  // The remembered trackable may have been removed since the build.
  bool present = false;
  // Compares addresses only. mTrackable must not be dereferenced before this check has found it in
  // the core's list.
  for (int i = 0; i < mCore.TrackableCount(); ++i) present = present || mCore.TrackableByIndex(i) == mTrackable;
  if (!present) return;
  cAppCoreListener* listener = mCore.Listener();
  // CopyWhenDifferent updates the copy and tells whether the name changed, so edits of other
  // settings do not announce a new name.
  if (mName && CopyWhenDifferent(mName->GetValue().toLocal8Bit(), mSettings.name, sizeof(mSettings.name))) {
    if (listener) {
      // These calls must not run BuildGrid on this pane directly. It would reload mSettings from
      // the trackable, which has not received the edit yet, and replace the items that the loop
      // below is about to read.
      listener->TrackablesChanged();
      listener->TrackableChanged();
    }
  }
  // The result is ignored because a new model file needs no announcement here; it reaches the
  // trackable with the other settings.
  if (mModelFile) CopyWhenDifferent(mModelFile->GetValue().toLocal8Bit(), mSettings.modelFile, sizeof(mSettings.modelFile));
  for (const Binding& binding : mBindings) binding.read(binding.item, mSettings);
  ApplyToTrackable();
}

// Writes the settings first and the marker positions after them, then lets the trackable update
// itself from the moved markers. OnGridNotify calls it once the whole copy is up to date.
void cTrackablesDialog::ApplyToTrackable() {
  if (!mTrackable) return;
  mTrackable->SetSettings(mSettings);
  for (int i = 0; i < mTrackable->MarkerCount() && i < 100; ++i) {
    // The model marker is the trackable's own; TranslateMarkers(0,0,0) below re-derives
    // its tables from the moved positions.
    Marker* m = const_cast<Marker*>(mTrackable->GetMarker(i));
    if (!m) continue;
    // Relies on slot i having been filled from this same marker, so the grid must be rebuilt when
    // the marker list changes. A slot that was not edited gives back the marker's own float,
    // because the double arithmetic errs by far less than one float step.
    m->x = static_cast<float>(mMarkerX[i] / 1000.0);
    m->y = static_cast<float>(mMarkerY[i] / 1000.0);
    m->z = static_cast<float>(mMarkerZ[i] / 1000.0);
  }
  mTrackable->TranslateMarkers(0.0f, 0.0f, 0.0f);
}

// Runs the given creation call and shows a dialog when ThrownText returns a text; otherwise it
// ends silently. The grid is not rebuilt here, so a new trackable appears in it only after the
// next Refresh.
template <class Make>
void cTrackablesDialog::CreateTrackable(Make make) {
  if (const std::optional<QString> failure = EnginePanes::ThrownText(make)) {
    EnginePanes::ShowTaskDialog(this, QStringLiteral("CreateTrackableFailed"), *failure);
  }
}

void cTrackablesDialog::OnCreateFromVisible() {
  CreateTrackable([this] { mCore.CreateTrackableFromMarkers(); });
}

void cTrackablesDialog::OnCreateFromSelection() {
  CreateTrackable([this] { mCore.CreateTrackableFromSelection(); });
}

// Can be called on every tick, as the throttle decides when the text is really rebuilt. Without a
// trackable list the statistics keep their initial values and are still shown.
void cTrackablesDialog::UpdateStatistics() {
  if (!mThrottle.Due(this)) return;
  EnginePaneTexts::TrackableStatistics s;
  if (const cTrackableList* list = mCore.Trackables()) {
    s.defined = list->Count();
    s.solveSeconds = list->SolveTime();
    s.batches = list->Batches();
    s.partitions = list->Partitions();
    s.strikeTests = list->StrikeTests();
    s.tests = list->Tests();
    for (int i = 0; i < list->Count(); ++i) {
      const cTrackable* t = list->GetTrackable(i);
      // A null entry gets no row but is still included in the defined count, so there can be fewer
      // rows than defined trackables.
      if (!t) continue;
      const CSolveState& state = t->State();
      // The values are matched to the row's fields by position, so their order must follow the
      // declaration of the row type. The pair distance is passed on squared, as the trackable
      // returns it.
      s.rows.push_back({t->MarkerCount(), t->LargestPairDistanceSquared(), state.yaw, state.pitch, state.roll, state.x,
                        state.y, state.z, state.framesUntracked});
    }
  }
  // The markup is kept in a member because StatisticsMarkup returns a reference to it.
  mStatisticsMarkup = EnginePaneTexts::TrackableStatisticsMarkup(s);
  mStatistics->SetMarkupText(mStatisticsMarkup);
}
