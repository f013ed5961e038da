/*
 * Builds the catalogue: every object shares one protocol, and the firmware area gets its zeroed
 * heap image.
 */
#include "device/kvan_data.h"

cMT500::cMT500(std::shared_ptr<Protocol> protocol)
    : TableData(std::move(protocol)), m_image(new uint8_t[kSize]()) {}

// Members are built in declaration order, and m_protocol is declared after every table and
// procedure, so it is moved from only after each of them copied the protocol; m_tables points at
// this object's own members.
KvanData::KvanData(std::shared_ptr<Protocol> protocol)
    : st001(protocol),
      mt001(protocol),
      mt100(protocol),
      mt101(protocol),
      mt102(protocol),
      mt110(protocol),
      mt111(protocol),
      mt300(protocol),
      mt301(protocol),
      mt302(protocol),
      mt303(protocol),
      mt304(protocol),
      mt305(protocol),
      mt306(protocol),
      mt401(protocol),
      mt500(protocol),
      sf003(protocol),
      mf111(protocol),
      mf302(protocol),
      mf303(protocol),
      mf304(protocol),
      mf305(protocol),
      mf306(protocol),
      mf307(protocol),
      mf500(protocol),
      mf501(protocol),
      m_protocol(std::move(protocol)),
      m_tables{&st001, &mt001, &mt100, &mt101, &mt102, &mt110, &mt111, &mt300,
               &mt301, &mt302, &mt303, &mt304, &mt305, &mt306, &mt401, &mt500} {}

KvanData::~KvanData() = default;
