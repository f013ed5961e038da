// The Qt event that carries a posted window message to its form.
#pragma once

#include <QEvent>

#include "vcl/messages.h"

namespace vcl {

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(const TMessage& message)
        : QEvent(QEvent::Type(WindowRegistry::EventType())), m_message(message) {}
    const TMessage& Message() const { return m_message; }

private:
    TMessage m_message;
};

}  // namespace vcl
