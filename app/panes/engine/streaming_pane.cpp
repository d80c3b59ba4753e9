/*
 * Connects check boxes, a port field and a property grid to the streaming switches and options of
 * the core. Refresh reads the engine's state into the widgets and rebuilds the grid; the handlers
 * go the other way and send a single change to the engine. Calls that may be refused go through
 * Guarded, and after a failure the pane reads the engine again so that it shows what is really in
 * force. Handlers started by the grid queue that refresh, while check box handlers run it
 * directly. An address the pane itself refuses stays visible in red.
 */
#include "app/panes/engine/streaming_pane.h"

#include "app/kit/property_grid.h"
#include "app/panes/engine/engine_pane_support.h"
#include "core/app_core.h"

#include <QtGui/QIntValidator>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <QtGui/QPainter>

#include <memory>
#include <string>

// The program's grid look, with the one value the pane can mark red: a multicast
// address it refused.
class cStreamingGridLook : public CRZPropertyGridPaintManager {
 public:
  using CRZPropertyGridPaintManager::CRZPropertyGridPaintManager;
  // Leaves every value but the marked one to the base class. The marked text is drawn here, in red
  // and shortened with an ellipsis when it is wider than the cell.
  void DrawItemValue(QPainter* painter, const PropertyGridItem* item, QRect valueRect) override {
    if (item != marked) {
      CRZPropertyGridPaintManager::DrawItemValue(painter, item, valueRect);
      return;
    }
    painter->setFont(GetItemFont(item, true));
    painter->setPen(QColor(255, 0, 0));
    const QRect textRect = valueRect.adjusted(5, 0, -3, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(item->GetValue(), Qt::ElideRight, textRect.width()));
  }
  // Used for pointer comparison only. BuildGrid resets it, since the item it names belongs to a
  // single build of the grid.
  const PropertyGridItem* marked = nullptr;
};

namespace {

QString Dotted(uint32_t address) {
  char text[32] = {};
  cAppCore::AddressToString(address, text, sizeof(text));
  return QString::fromLatin1(text);
}

}  // namespace

cStreamingDialog::cStreamingDialog(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  EnginePanes::ApplyPaneLook(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);

  auto* orbicast = new QGroupBox(QStringLiteral("Helivex Streaming Engine"), this);
  auto* orbicastLayout = new QVBoxLayout(orbicast);
  mOrbicast = new QCheckBox(QStringLiteral("Broadcast Frame Data"), orbicast);
  orbicastLayout->addWidget(mOrbicast);
  mGrid = new PropertyGrid(orbicast);
  auto look = std::make_unique<cStreamingGridLook>(mGrid);
  // The raw pointer is taken before the move, which leaves the unique_ptr empty. BuildGrid writes
  // through mLook, so it must be set before the Refresh at the end.
  mLook = look.get();
  mGrid->SetCustomTheme(std::move(look));
  mGrid->SetVariableItemsHeight(true);
  mGrid->ShowHelp(false);
  mGrid->setMinimumHeight(180);
  orbicastLayout->addWidget(mGrid, 1);
  outer->addWidget(orbicast, 1);

  auto* vrpn = new QGroupBox(QStringLiteral("VRPN Streaming Engine"), this);
  auto* vrpnLayout = new QGridLayout(vrpn);
  mVRPN = new QCheckBox(QStringLiteral("Broadcast Frame Data"), vrpn);
  vrpnLayout->addWidget(mVRPN, 0, 0, 1, 2);
  vrpnLayout->addWidget(new QLabel(QStringLiteral("VRPN Broadcast Port"), vrpn), 1, 0, Qt::AlignRight);
  mPort = new QLineEdit(vrpn);
  // The validator still lets the field be empty while it is being edited, so OnVRPNBroadcast has
  // to cope with text that is not a number.
  mPort->setValidator(new QIntValidator(0, 65535, mPort));
  mPort->setMaximumWidth(80);
  vrpnLayout->addWidget(mPort, 1, 1);
  outer->addWidget(vrpn);

  auto* trackd = new QGroupBox(QStringLiteral("Trackd Streaming Engine"), this);
  auto* trackdLayout = new QVBoxLayout(trackd);
  mTrackd = new QCheckBox(QStringLiteral("Broadcast Frame Data"), trackd);
  trackdLayout->addWidget(mTrackd);
  outer->addWidget(trackd);

  // clicked does not fire for setChecked, so Refresh can set the three boxes without starting or
  // stopping a stream.
  connect(mOrbicast, &QCheckBox::clicked, this, [this] { OnOrbicastBroadcast(); });
  connect(mVRPN, &QCheckBox::clicked, this, [this] { OnVRPNBroadcast(); });
  connect(mTrackd, &QCheckBox::clicked, this, [this] { OnTrackdBroadcast(); });
  connect(mGrid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  Refresh();
}

cStreamingDialog::~cStreamingDialog() = default;

void cStreamingDialog::Refresh() {
  mPort->setText(QString::number(mCore.VRPNPort()));
  mOrbicast->setChecked(mCore.OrbicastStreaming());
  mVRPN->setChecked(mCore.VRPNStreaming());
  // The port can be edited only while VRPN streaming is off, because it is handed over when the
  // stream is switched.
  mPort->setEnabled(!mCore.VRPNStreaming());
  mTrackd->setChecked(mCore.TrackdStreaming());
  BuildGrid();
}

void cStreamingDialog::BuildGrid() {
  mGrid->BeginUpdate();
  mGrid->ResetContent();
  mGrid->ShowHelp(false);

  PropertyGridItem* options = mGrid->AddCategory(QStringLiteral("Streaming Options"));
  mStreamMarkers = options->AddChildItem(new PropertyGridItemBool(QStringLiteral("Stream Markers"), mCore.StreamMarkers()));
  mStreamRigidBodies =
      options->AddChildItem(new PropertyGridItemBool(QStringLiteral("Stream Rigid Bodies"), mCore.StreamRigidBodies()));
  options->Expand();

  PropertyGridItem* network = mGrid->AddCategory(QStringLiteral("Network Options"));
  mType = network->AddChildItem(new PropertyGridItemEnum(QStringLiteral("Type")));
  // The numbers 1 and 0 are the pane's own coding of the engine's yes or no; OnGridNotify turns
  // them back by comparing with 1.
  mType->AddConstraint(QStringLiteral("Multicast"), 1);
  mType->AddConstraint(QStringLiteral("Unicast"), 0);
  mType->SetEnum(mCore.OrbicastMulticast() ? 1 : 0);
  mCommandPort =
      network->AddChildItem(new PropertyGridItemNumber(QStringLiteral("Command Port"), mCore.OrbicastCommandPort()));
  mDataPort = network->AddChildItem(new PropertyGridItemNumber(QStringLiteral("Data Port"), mCore.OrbicastDataPort()));
  network->Expand();

  PropertyGridItem* selection = mGrid->AddCategory(QStringLiteral("Network Interface Selection"));
  mLocalInterface = selection->AddChildItem(new PropertyGridItemEnum(QStringLiteral("Local Interface")));
  mLocalInterface->AddConstraint(QStringLiteral("Preferred"), -1);
  // Stays -1, the "Preferred" entry, when the engine's interface matches none of the local
  // addresses.
  int chosen = -1;
  const uint32_t loopback = 0x0100007Fu;   // 127.0.0.1, first octet in the lowest byte
  for (int i = 0; i < mCore.LocalAddressCount(); ++i) {
    const uint32_t address = mCore.LocalAddress(i);
    // The entry's value is the index in the core's address list, which OnGridNotify later passes
    // to LocalAddress.
    mLocalInterface->AddConstraint(address == loopback ? QStringLiteral("Local Loopback") : Dotted(address), i);
    if (address == mCore.OrbicastInterface()) chosen = i;
  }
  mLocalInterface->SetEnum(chosen);
  // Cleared before the new address row exists, so a rebuilt row starts unmarked and shows the
  // engine's address.
  mLook->marked = nullptr;
  mMulticastInterface =
      selection->AddChildItem(new PropertyGridItem(QStringLiteral("Multicast Interface"), Dotted(mCore.MulticastAddress())));
  selection->Expand();
  mGrid->EndUpdate();
}

// The template can be defined here because its callers are the private handlers below.
template <class Call>
bool cStreamingDialog::Guarded(Call call) {
  const std::optional<QString> failure = EnginePanes::ThrownText(call);
  if (!failure) return true;
  EnginePanes::ShowEngineFailure(this, QString::fromLatin1(kFailureCaption), *failure);
  return false;
}

bool cStreamingDialog::MulticastMarkedInvalid() const {
  // The null test matters before the first build, when both pointers are null and would compare
  // equal.
  return mLook->marked != nullptr && mLook->marked == mMulticastInterface;
}

void cStreamingDialog::ApplyStreamContents() {
  mCore.SetStreamMarkers(mStreamMarkers->GetBool());
  // The call sets two options at once, so the labelled marker option, which has no row here, is
  // passed back with its present value.
  mCore.SetOrbicastContent(mCore.StreamLabelledMarkers(), mStreamRigidBodies->GetBool());
}

// Passing this as the context object makes Qt drop the queued call if the pane is destroyed first.
void cStreamingDialog::RefreshLater() {
  // Queued: the grid's in-place editor that sent the change still uses its item.
  QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
}

void cStreamingDialog::OnGridNotify(int code, PropertyGridItem* item) {
  if (code != kPropertyGridValueChanged || !item) return;
  if (item == mStreamMarkers || item == mStreamRigidBodies) {
    ApplyStreamContents();
  } else if (item == mCommandPort) {
    // On a refusal the row still shows the typed port, and the refresh puts the engine's port
    // back.
    if (!Guarded([&] { mCore.SetOrbicastCommandPort(mCommandPort->GetNumber()); })) RefreshLater();
  } else if (item == mDataPort) {
    if (!Guarded([&] { mCore.SetOrbicastDataPort(mDataPort->GetNumber()); })) RefreshLater();
  } else if (item == mType) {
    if (!Guarded([&] { mCore.SetOrbicastMulticast(mType->GetEnum() == 1); })) RefreshLater();
  } else if (item == mMulticastInterface) {
    // Three dots and a parse: a text like "239.255.42.x" is refused too, not applied as
    // whatever its digits happen to give.
    const QByteArray text = item->GetValue().toLocal8Bit();
    uint32_t address = 0;
    // The tests run from cheap to costly: "239.255.42" has two dots and is refused before any
    // parsing. A refused text leaves the engine's address as it was.
    if (!text.isEmpty() && text.count('.') == 3 && cAppCore::AddressFromString(text.constData(), &address)) {
      mLook->marked = nullptr;
      mCore.SetOrbicastMulticastAddress(address);
    } else {
      mLook->marked = item;
    }
    // Needed after both outcomes, since the red mark may have just been set or removed.
    mGrid->ItemChanged(item);
  } else if (item == mLocalInterface) {
    const int index = mLocalInterface->GetEnum();
    // The "Preferred" entry has index -1, which is not a list position, so it is sent as address
    // 0.
    const uint32_t address = index < 0 ? 0u : mCore.LocalAddress(index);
    Guarded([&] { mCore.SetOrbicastInterface(address); });
    // Follows success as well as failure, so the list shows the interface the engine now holds.
    RefreshLater();
  }
}

void cStreamingDialog::OnOrbicastBroadcast() {
  if (!mOrbicast->isChecked()) {
    mCore.EnableOrbicastStreaming(false);
    return;
  }
  // Sent before the start, so the stream begins with the contents ticked in the grid.
  ApplyStreamContents();
  // Can refresh directly because the change came from a check box, and no grid editor is using an
  // item.
  if (!Guarded([&] { mCore.EnableOrbicastStreaming(true); })) Refresh();
}

void cStreamingDialog::OnVRPNBroadcast() {
  bool ok = false;
  const int port = mPort->text().toInt(&ok);   // empty or not a number reads as 0
  const bool on = mVRPN->isChecked();
  // The port goes along when switching off too. The field is locked or unlocked only once the
  // engine has accepted the change; otherwise Refresh restores both box and port.
  if (Guarded([&] { mCore.EnableVRPNStreaming(on, ok ? port : 0); })) {
    mPort->setEnabled(!on);
  } else {
    Refresh();
  }
}

void cStreamingDialog::OnTrackdBroadcast() {
  const bool on = mTrackd->isChecked();
  // A refused switch is undone by reading the engine's state back into the box.
  if (!Guarded([&] { mCore.EnableTrackdStreaming(on); })) Refresh();
}
