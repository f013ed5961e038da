// The network settings dialog "General Config": shows the device's network status and edits its
// network configuration (address mode, address, mask, gateway, host name, time server and NTP,
// web and C12 ports). Showing it reads the status, then the configuration; OK writes the
// configuration tables back.
//
// OK converts and checks every field before it stores a byte: an address is four decimal numbers
// from 0 to 255 separated by dots (blanks around each allowed, so both the dialog's padded form
// "10 .0  .0  .1  " and a plainly typed "10.0.0.1" are taken), a port a number from 0 to 65535
// (the C12 port from 1; its fraction dropped), each field as it was typed. A refused field is
// named in the "Error" box, nothing is stored or sent and the dialog stays open. OK also stores
// the chosen address mode and the host name (cut at a character boundary to fit its 72-byte
// field with its NUL). A failed device write is reported and the dialog closes. After the box of
// a failed read or write the main window learns of the failure, so that a device that is gone
// shows as a lost link.
#pragma once

#include "vcl/vcl.h"

class Kvan;
class KyException;

namespace kestrivane11 {

using namespace vcl;

class TGenConfigDlg : public TForm {
public:
    TButton* OKBtn;
    TButton* CancelBtn;
    TGroupBox* NetworkConfigGB;
    TLabel* Label1;
    TComboBox* AddressConfigCB;
    TLabel* Label2;
    TMaskEdit* IPAddressEdit;
    TLabel* Label3;
    TMaskEdit* SubnetMaskEdit;
    TLabel* Label4;
    TMaskEdit* GatewayEdit;
    TLabel* Label5;
    TEdit* HostnameEdit;
    TLabel* Label6;
    TMaskEdit* TimeServerEdit;
    TCheckBox* EnableNTPCB;
    TLabel* Label7;
    TrEditNum* WebPortEdit;
    TLabel* Label8;
    TrEditNum* C12PortEdit;
    TGroupBox* GroupBox2;
    TLabel* Label9;
    TLabel* DHCPStatusLabel;
    TLabel* Label10;
    TLabel* IPAddressLabel;
    TLabel* Label11;
    TLabel* SubnetMaskLabel;
    TLabel* Label12;
    TLabel* GatewayLabel;

    Kvan* Device = nullptr;  // never owned

    explicit TGenConfigDlg(TComponent* Owner);
    void SetDevice(Kvan* device) { Device = device; }

    void FormShow(TObject* Sender);
    void OKBtnClick(TObject* Sender);

private:
    void BuildForm();
    void ReadNetworkStatus();
    void ReadNetworkConfig();
    // False when a field was refused (already reported): nothing was stored or sent.
    bool WriteNetworkConfig();
    void ShowError(const KyException& e);
};

extern TGenConfigDlg* GenConfigDlg;

// An address field's four numbers; raises EConvertError naming the piece that is not a number
// from 0 to 255.
void ParseAddress(const QString& text, uint8_t octets[4]);
// A port field's value without its fraction; raises EConvertError when the field holds no number
// or the value is outside lowest to 65535 (the C12 port from 1, the web port from 0).
constexpr uint16_t kLowestC12Port = 1;
uint16_t ParsePort(const TrEditNum* edit, uint16_t lowest);

}  // namespace kestrivane11
