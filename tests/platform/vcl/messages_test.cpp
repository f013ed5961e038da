// Window messages between threads and forms: order, hidden and destroyed receivers, the default
// handler, and that a post never leaves its registry (its process).
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "vcl/testing.h"

namespace {

using namespace vcl;
using namespace vcl::testing;

// A private message number one above WM_USER; Receiver handles it itself, while other numbers go
// on to the base form.
constexpr UINT WM_PROGRESS = WM_USER + 1;

class Receiver : public TForm {
public:
    // Registering under the class name "TReceiver" is what lets FindWindowA find this form from
    // another thread.
    explicit Receiver(TComponent* owner) : TForm(owner, QStringLiteral("TReceiver")) {}
    void Dispatch(TMessage& message) override {
        if (message.Msg == WM_PROGRESS) {
            // The value is stored before onProgress runs, so values keeps the arrival order even
            // when the callback opens a nested loop or throws.
            values.push_back(int(message.LParam));
            if (onProgress)
                onProgress(int(message.LParam));
            return;
        }
        TForm::Dispatch(message);
    }
    std::vector<int> values;
    std::function<void(int)> onProgress;
};

class MessagesTest : public VclTest {};

TEST_F(MessagesTest, AWorkersMessagesArriveInOrderAlsoDuringANestedLoopAndToAHiddenForm) {
    Receiver* form = new Receiver(Application);
    // A new form is hidden, yet it is already found by its class name and can receive posts.
    ASSERT_FALSE(form->Visible());
    EXPECT_EQ(FindWindowA("TReceiver", nullptr), form->Handle());
    EXPECT_EQ(FindWindow("TNoSuchForm", nullptr), nullptr);

    // A handler that opens a box: the messages posted meanwhile are handled inside the box's loop,
    // still in order, and the one being handled finishes first.
    std::vector<int> seen;
    // Values handled while the box for value 1 is open are stored negated in seen, so seen[1] ==
    // -2 shows that message 2 ran inside the box's loop.
    bool inBox = false;
    form->onProgress = [&](int value) {
        seen.push_back(value * (inBox ? -1 : 1));
        if (value == 1) {
            inBox = true;
            Application->MessageBox(QStringLiteral("Log read failure"), QStringLiteral("x"), MB_OK);
            inBox = false;
        }
    };
    // While a box is open, pending messages are delivered, as a modal loop would do.
    dialogs.whileOpen = [] { DeliverMessages(); };
    std::atomic<int> posted{0};
    // The worker finds the window by class name from its own thread and counts each post that
    // succeeds; all 200 are queued before anything is delivered.
    std::thread worker([&] {
        for (int i = 1; i <= 200; ++i)
            if (PostMessageA(FindWindowA("TReceiver", nullptr), WM_PROGRESS, 0, i))
                ++posted;
    });
    worker.join();
    ASSERT_EQ(posted, 200);
    // Delivery happens only here, on the test thread: value 1's handler opens the box, later
    // messages are handled inside it, and the handler for 1 then finishes.
    DeliverMessages();
    ASSERT_EQ(form->values.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(form->values[size_t(i)], i + 1);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], -2);  // handled inside the box
}

TEST_F(MessagesTest, AMessagePostedByAHandlerIsHandledAfterIt) {
    Receiver* form = new Receiver(Application);
    QStringList order;
    form->onProgress = [&](int value) {
        order << QStringLiteral("begin %1").arg(value);
        if (value == 1)
            PostMessage(form->Handle(), WM_PROGRESS, 0, 2);
        order << QStringLiteral("end %1").arg(value);
    };
    PostMessage(form->Handle(), WM_PROGRESS, 0, 1);
    // The count returned covers the first message and the one the handler posted.
    EXPECT_EQ(DeliverMessages(), 2);
    EXPECT_EQ(order, (QStringList{"begin 1", "end 1", "begin 2", "end 2"}));
}

TEST_F(MessagesTest, TwoThreadsInterleaveButEachKeepsItsOrder) {
    Receiver* form = new Receiver(Application);
    // Each thread posts 500 consecutive values from its base: 0 to 499, or 10000 to 10499.
    auto post = [&](int base) {
        for (int i = 0; i < 500; ++i)
            PostMessage(form->Handle(), WM_PROGRESS, 0, base + i);
    };
    std::thread a(post, 0);
    std::thread b(post, 10000);
    a.join();
    b.join();
    DeliverMessages();
    ASSERT_EQ(form->values.size(), 1000u);
    // lastA and lastB start one below each thread's first value, so each thread's values must rise
    // by exactly 1 however the two interleave.
    int lastA = -1;
    int lastB = 9999;
    for (int v : form->values) {
        int& last = v < 10000 ? lastA : lastB;
        EXPECT_EQ(v, last + 1);
        last = v;
    }
}

TEST_F(MessagesTest, OtherNumbersReachTheDefaultHandlerAndPerformIsSynchronous) {
    Receiver* form = new Receiver(Application);
    // WM_USER + 5 is not WM_PROGRESS, so Receiver passes it on to TForm::Dispatch; Unhandled then
    // lists it with its parameters 7 and 8.
    EXPECT_TRUE(PostMessage(form->Handle(), WM_USER + 5, 7, 8));
    EXPECT_EQ(DeliverMessages(), 1);
    ASSERT_EQ(Unhandled(form).size(), 1u);
    EXPECT_EQ(Unhandled(form)[0].Msg, WM_USER + 5);
    EXPECT_EQ(Unhandled(form)[0].WParam, 7u);
    EXPECT_EQ(Unhandled(form)[0].LParam, 8);
    // Perform handles the message at once, without DeliverMessages, returns 0, and 42 is already
    // in values on return.
    EXPECT_EQ(form->Perform(WM_PROGRESS, 0, 42), 0);
    EXPECT_EQ(form->values, std::vector<int>{42});
}

TEST_F(MessagesTest, ADestroyedFormsHandleIsDeadAndItsMessagesAreDropped) {
    Receiver* form = new Receiver(Application);
    const HWND handle = form->Handle();
    // This message is queued while the form lives; deleting the form drops it, so the delivery
    // below handles nothing.
    EXPECT_TRUE(PostMessage(handle, WM_PROGRESS, 0, 1));
    delete form;
    EXPECT_FALSE(PostMessage(handle, WM_PROGRESS, 0, 2));
    EXPECT_EQ(FindWindow("TReceiver", nullptr), nullptr);
    EXPECT_EQ(DeliverMessages(), 0);
    Receiver* next = new Receiver(Application);
    // A new form of the same class gets a new handle, so a stale handle can never reach it.
    EXPECT_NE(next->Handle(), handle);  // never reused
}

TEST_F(MessagesTest, AnotherRegistryStandingForAnotherProcessReceivesNothing) {
    Receiver* form = new Receiver(Application);
    // A second WindowRegistry neither finds this form by name nor accepts a post to its handle,
    // and the test's own queue stays empty.
    WindowRegistry otherProcess;
    EXPECT_EQ(otherProcess.Find(QStringLiteral("TReceiver")), nullptr);
    EXPECT_FALSE(otherProcess.Post(form->Handle(), WM_PROGRESS, 0, 1));
    EXPECT_EQ(DeliverMessages(), 0);
    EXPECT_TRUE(form->values.empty());
}

TEST_F(MessagesTest, AnExceptionInAMessageHandlerIsReportedAndLaterMessagesStillCome) {
    Receiver* form = new Receiver(Application);
    // The throw comes after Receiver has stored 1, which is why values still reads 1, 2.
    form->onProgress = [](int value) {
        if (value == 1)
            throw std::runtime_error("Invalid category index");
    };
    PostMessage(form->Handle(), WM_PROGRESS, 0, 1);
    PostMessage(form->Handle(), WM_PROGRESS, 0, 2);
    // Both messages count as handled; the exception's text is shown in a dialog with a full stop
    // added, and message 2 is still delivered.
    EXPECT_EQ(DeliverMessages(), 2);
    EXPECT_EQ(dialogs.Texts(), QStringList{"Invalid category index."});
    EXPECT_EQ(form->values, (std::vector<int>{1, 2}));
}

}  // namespace
