#include "device_page.h"

namespace kestrivane {

DevicePage::DevicePage(Kvan* kvan, QWidget* parent) : QWidget(parent), m_kvan(kvan) {}

}  // namespace kestrivane
