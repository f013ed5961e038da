/*
 * Builds the network settings dialog and moves its fields to and from the device's network tables
 * held by the facade. Showing the dialog reads the status table into the lower labels, then reads
 * the configuration and time-server tables into the edits. OK parses every address and port into
 * local values first. Only when all are accepted are they copied into the table images, which are
 * then written back. Read and write failures go through ShowError, which reports them and tells
 * the main window. Every device step needs Device to be set before the dialog is shown.
 */
#include "gen_config_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "device/errors.h"
#include "device/text.h"
#include "form_build.h"
#include "kvan/kvan.h"
#include "main_form.h"
#include "shared_forms.h"

namespace kestrivane11 {
namespace {

using forms11::AddLabel;

TMaskEdit* AddAddressEdit(TForm* form, TWinControl* parent, const char* name, int top, bool masked,
                          int tabOrder) {
    TMaskEdit* edit = New<TMaskEdit>(form, parent, QString::fromLatin1(name));
    edit->SetBounds(104, top, 121, 21);
    // A masked field takes fifteen characters: four three-digit groups with their dots, and blanks
    // filling unused positions. An unmasked field starts with its own name as text until a read
    // fills it.
    if (masked) {
        edit->SetEditMask(QStringLiteral("!099.099.099.099;1; "));
        edit->SetMaxLength(15);
        edit->SetText(QStringLiteral("   .   .   .   "));
    } else {
        edit->SetText(QString::fromLatin1(name));
    }
    edit->SetTabOrder(tabOrder);
    return edit;
}

// The dialog's form of an address: each number left-justified in three characters.
QString Padded(const uint8_t* octets) {
    // For example, 10, 0, 0, 1 gives "10 .0  .0  .1  ".
    return ToUnicode(FormatString("%-3i.%-3i.%-3i.%-3i", octets[0], octets[1], octets[2], octets[3]));
}

QString Plain(const uint8_t* octets) {
    return ToUnicode(FormatString("%i.%i.%i.%i", octets[0], octets[1], octets[2], octets[3]));
}

// The piece without its trailing blanks and control characters.
QString Trailing(QString piece) {
    // Any code below 33 counts as a blank, which covers the space and all control characters.
    while (!piece.isEmpty() && piece.back().unicode() < 33)
        piece.chop(1);
    return piece;
}

}  // namespace

TGenConfigDlg* GenConfigDlg = nullptr;

void ParseAddress(const QString& text, uint8_t octets[4]) {
    int from = 0;
    for (int n = 0; n < 4; ++n) {
        // The last number takes the rest of the text, so a fifth piece makes it no number.
        const int dot = n < 3 ? text.indexOf(QLatin1Char('.'), from) : -1;
        const int end = dot < 0 ? text.size() : dot;
        const QString piece = Trailing(text.mid(from, end - from));
        // The next piece starts after the dot. Without a dot the scan is at the end, so later
        // pieces come out empty.
        from = dot < 0 ? text.size() : dot + 1;
        const int value = StrToInt(piece);
        // The range is checked before the cast, so 256 is refused rather than stored as 0.
        if (value < 0 || value > 255)
            throw EConvertError(QStringLiteral("'%1' is not a valid address number (0 to 255)").arg(piece));
        // Octets are stored as each one is accepted, so after a throw the array may be partly
        // filled. WriteNetworkConfig parses into locals for that reason.
        octets[n] = static_cast<uint8_t>(value);
    }
}

uint16_t ParsePort(const TrEditNum* edit, uint16_t lowest) {
    // A field without a number is refused, never taken as port 0 (the device would be out of reach).
    constexpr long double kHighest = 65535;
    // The fraction is dropped before the range test, so 8080.7 becomes 8080.
    const long double value = std::trunc(edit->Value());
    // The comparison is made in long double before any cast, so 70000 is refused instead of
    // wrapping into a valid port, and an infinite or NaN value fails isfinite.
    if (!edit->HoldsNumber() || !std::isfinite(value) || value < lowest || value > kHighest)
        throw EConvertError(QStringLiteral("'%1' is not a valid port (%2 to %3)")
                                .arg(edit->Text())
                                .arg(lowest)
                                .arg(static_cast<int>(kHighest)));
    return static_cast<uint16_t>(value);
}

TGenConfigDlg::TGenConfigDlg(TComponent* Owner) : TForm(Owner, QStringLiteral("TGenConfigDlg")) {
    BuildForm();
}

void TGenConfigDlg::BuildForm() {
    SetCaption(QStringLiteral("General Config"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(614);
    SetClientHeight(346);
    SetColor(clBtnFace);

    // OK and Cancel sit at x 531, to the right of both group boxes.
    forms11::AddOkCancel(this, 531, OKBtn, CancelBtn);

    // The settings: labels and edits on the left, the ports and the time client on the right.
    NetworkConfigGB = New<TGroupBox>(this, this, QStringLiteral("NetworkConfigGB"));
    NetworkConfigGB->SetBounds(8, 8, 513, 201);
    NetworkConfigGB->SetCaption(QStringLiteral("Network Config"));
    NetworkConfigGB->SetTabOrder(2);
    Label1 = AddLabel(this, NetworkConfigGB, "Label1", 16, 27, QStringLiteral("Address Config"));
    AddressConfigCB = New<TComboBox>(this, NetworkConfigGB, QStringLiteral("AddressConfigCB"));
    AddressConfigCB->SetStyle(csDropDown);
    AddressConfigCB->SetBounds(104, 24, 121, 21);
    AddressConfigCB->Items->Add(QStringLiteral("Static"));
    AddressConfigCB->Items->Add(QStringLiteral("Dynamic"));
    AddressConfigCB->SetText(QStringLiteral("AddressConfigCB"));
    AddressConfigCB->SetTabOrder(0);
    Label2 = AddLabel(this, NetworkConfigGB, "Label2", 16, 55, QStringLiteral("IP Address:"));
    IPAddressEdit = AddAddressEdit(this, NetworkConfigGB, "IPAddressEdit", 52, false, 6);
    Label3 = AddLabel(this, NetworkConfigGB, "Label3", 16, 83, QStringLiteral("Subnet Mask:"));
    SubnetMaskEdit = AddAddressEdit(this, NetworkConfigGB, "SubnetMaskEdit", 80, true, 1);
    Label4 = AddLabel(this, NetworkConfigGB, "Label4", 16, 111, QStringLiteral("Gateway:"));
    GatewayEdit = AddAddressEdit(this, NetworkConfigGB, "GatewayEdit", 108, true, 2);
    Label5 = AddLabel(this, NetworkConfigGB, "Label5", 16, 139, QStringLiteral("Hostname:"));
    HostnameEdit = New<TEdit>(this, NetworkConfigGB, QStringLiteral("HostnameEdit"));
    HostnameEdit->SetBounds(104, 136, 249, 21);
    HostnameEdit->SetText(QStringLiteral("HostnameEdit"));
    HostnameEdit->SetTabOrder(3);
    Label6 = AddLabel(this, NetworkConfigGB, "Label6", 16, 167, QStringLiteral("Time Server IP:"));
    TimeServerEdit = AddAddressEdit(this, NetworkConfigGB, "TimeServerEdit", 164, true, 4);
    EnableNTPCB = New<TCheckBox>(this, NetworkConfigGB, QStringLiteral("EnableNTPCB"));
    EnableNTPCB->SetBounds(376, 166, 97, 17);
    EnableNTPCB->SetCaption(QStringLiteral("Enable NTP?"));
    EnableNTPCB->SetTabOrder(5);
    Label7 = AddLabel(this, NetworkConfigGB, "Label7", 304, 27, QStringLiteral("Web Port:"));
    WebPortEdit = New<TrEditNum>(this, NetworkConfigGB, QStringLiteral("WebPortEdit"));
    WebPortEdit->SetBounds(376, 24, 81, 21);
    WebPortEdit->SetKind(enInteger);
    WebPortEdit->SetTabOrder(8);
    Label8 = AddLabel(this, NetworkConfigGB, "Label8", 304, 55, QStringLiteral("C12 Port:"));
    C12PortEdit = New<TrEditNum>(this, NetworkConfigGB, QStringLiteral("C12PortEdit"));
    C12PortEdit->SetBounds(376, 52, 81, 21);
    // No limits on the field, which would clamp a typed port when it loses the focus: OK refuses
    // a C12 port outside 1 to 65535 with a message instead.
    C12PortEdit->SetKind(enInteger);
    C12PortEdit->SetTabOrder(7);

    // The status, read-only.
    GroupBox2 = New<TGroupBox>(this, this, QStringLiteral("GroupBox2"));
    GroupBox2->SetBounds(8, 215, 513, 123);
    GroupBox2->SetCaption(QStringLiteral("Network Status"));
    GroupBox2->SetTabOrder(3);
    Label9 = AddLabel(this, GroupBox2, "Label9", 16, 24, QStringLiteral("DHCP Status:"));
    DHCPStatusLabel =
        AddLabel(this, GroupBox2, "DHCPStatusLabel", 104, 24, QStringLiteral("DHCPStatusLabel"));
    Label10 = AddLabel(this, GroupBox2, "Label10", 16, 48, QStringLiteral("IPAddress:"));
    IPAddressLabel = AddLabel(this, GroupBox2, "IPAddressLabel", 104, 48, QStringLiteral("IPAddressLabel"));
    Label11 = AddLabel(this, GroupBox2, "Label11", 16, 72, QStringLiteral("Subnet Mask:"));
    SubnetMaskLabel =
        AddLabel(this, GroupBox2, "SubnetMaskLabel", 104, 72, QStringLiteral("SubnetMaskLabel"));
    Label12 = AddLabel(this, GroupBox2, "Label12", 16, 96, QStringLiteral("Gateway:"));
    GatewayLabel = AddLabel(this, GroupBox2, "GatewayLabel", 104, 96, QStringLiteral("GatewayLabel"));

    // Bindings last: building the form raises no event.
    OnShow = Bind(this, &TGenConfigDlg::FormShow);
    OKBtn->OnClick = Bind(this, &TGenConfigDlg::OKBtnClick);
}

void TGenConfigDlg::FormShow(TObject*) {
    // Without a device nothing is read, and the fields keep the texts they were built with.
    if (!Device)
        return;
    // The status goes first, so a failed configuration read still leaves the current status on
    // show.
    ReadNetworkStatus();
    ReadNetworkConfig();
}

void TGenConfigDlg::OKBtnClick(TObject*) {
    // A refused field keeps the dialog open; a write, failed or not, closes it.
    if (Device && !WriteNetworkConfig())
        SetModalResult(mrNone);
}

void TGenConfigDlg::ReadNetworkStatus() {
    try {
        // The read refreshes the status image before the labels are filled from it.
        Device->GetData()->mt102.Read();
        const NetworkStatus& status = Device->GetData()->mt102.Image();
        // An address state outside the three known values leaves the label's previous caption.
        switch (status.address_state) {
            case kNetworkStatic:
                DHCPStatusLabel->SetCaption(QStringLiteral("Static IP"));
                break;
            case kNetworkDhcpInitialising:
                DHCPStatusLabel->SetCaption(QStringLiteral("DHCP Initializing. . ."));
                break;
            case kNetworkDhcpAllocated:
                DHCPStatusLabel->SetCaption(QStringLiteral("DHCP Allocated"));
                break;
            default:
                break;
        }
        IPAddressLabel->SetCaption(Plain(status.ip_address));
        SubnetMaskLabel->SetCaption(Plain(status.subnet_mask));
        GatewayLabel->SetCaption(Plain(status.gateway));
    } catch (const KyException& e) {
        ShowError(e);
    }
}

void TGenConfigDlg::ReadNetworkConfig() {
    KvanData& data = *Device->GetData();
    // A failed read leaves the images as they were, so a later OK writes nothing half-read.
    const NetworkConfig configBefore = data.mt101.Image();
    const TimeServerConfig timeBefore = data.mt110.Image();
    try {
        data.mt101.Read();
        data.mt110.Read();
    } catch (const KyException& e) {
        data.mt101.Image() = configBefore;
        data.mt110.Image() = timeBefore;
        ShowError(e);
        return;
    }
    const NetworkConfig& config = data.mt101.Image();
    const TimeServerConfig& time = data.mt110.Image();
    // The stored address type is used directly as the combo's item index.
    AddressConfigCB->SetItemIndex(config.address_type);
    IPAddressEdit->SetText(Padded(config.ip_address));
    SubnetMaskEdit->SetText(Padded(config.subnet_mask));
    GatewayEdit->SetText(Padded(config.gateway));
    TimeServerEdit->SetText(Padded(time.server_address));
    HostnameEdit->SetText(ToUnicode(ReadFixedText(config.host_name)));
    EnableNTPCB->SetChecked(time.ntp_enabled != 0);
    // The ports are handed to the numeric edits as 16-bit values.
    WebPortEdit->SetValue(uint16_t(config.web_port));
    C12PortEdit->SetValue(uint16_t(config.c12_port));
}

bool TGenConfigDlg::WriteNetworkConfig() {
    uint8_t ip[4], mask[4], gateway[4], server[4];
    uint16_t webPort, c12Port;
    // All six fields are parsed before anything is stored, so one refused field leaves both images
    // exactly as they were read.
    try {
        ParseAddress(IPAddressEdit->Text(), ip);
        ParseAddress(SubnetMaskEdit->Text(), mask);
        ParseAddress(GatewayEdit->Text(), gateway);
        ParseAddress(TimeServerEdit->Text(), server);
        webPort = ParsePort(WebPortEdit, 0);
        c12Port = ParsePort(C12PortEdit, kLowestC12Port);
    } catch (const EConvertError& e) {
        // The conversion error's message names the refused piece or port.
        Application->MessageBox(e.Message(), QStringLiteral("Error"), MB_OKCANCEL);
        return false;
    }

    KvanData& data = *Device->GetData();
    NetworkConfig& config = data.mt101.Image();
    TimeServerConfig& time = data.mt110.Image();
    // Copying starts only after every field has been accepted.
    std::copy(ip, ip + 4, config.ip_address);
    std::copy(mask, mask + 4, config.subnet_mask);
    std::copy(gateway, gateway + 4, config.gateway);
    std::copy(server, server + 4, time.server_address);
    time.ntp_enabled = EnableNTPCB->Checked() ? 1 : 0;
    config.web_port = webPort;
    config.c12_port = c12Port;
    // An index other than 0 or 1, such as -1 when a text was typed in the combo instead of picked,
    // leaves the address type as it was read.
    const int mode = AddressConfigCB->ItemIndex();
    if (mode == 0 || mode == 1)
        config.address_type = static_cast<uint8_t>(mode);
    // The host name goes through WriteFixedText into its fixed field.
    WriteFixedText(config.host_name, ToAnsi(HostnameEdit->Text()));
    try {
        // The configuration is written before the time-server table. If the first write throws,
        // the second is not attempted.
        data.mt101.Write();
        data.mt110.Write();
    } catch (const KyException& e) {
        ShowError(e);
    }
    // True is returned even after a failed write, so the dialog closes. The images keep the edited
    // values.
    return true;
}

void TGenConfigDlg::ShowError(const KyException& e) {
    // The box comes before the main window's handling, so the user sees the message before the
    // window reacts to the lost device.
    forms11::ShowErrorBox(e);
    // Then the window: a device that is gone shows as a lost link.
    if (SDIAppForm)
        SDIAppForm->OnDeviceCommandFailed(e);
}

}  // namespace kestrivane11
