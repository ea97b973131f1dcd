// Record payload views and the five-minute slot. The input is a decoded block body; each record
// framed in it is read through the view of its type and through every other view as well (a
// record of the wrong kind is still only bytes), with the slot of every time text. Every text a
// view hands out must lie inside its payload.
#include <cstdint>
#include <string_view>

#include "common/logstore/log_block_reader.h"
#include "common/logstore/record_layout.h"
#include "condenser/summary/time_slot.h"
#include "fuzz/support/fuzz_runtime.h"

namespace {

using namespace layout;

const PayloadView* g_payload = nullptr;

// A text of the payload: empty, or wholly inside it.
std::string_view inside(std::string_view text)
{
    if (!text.empty()) {
        const char* begin = reinterpret_cast<const char*>(g_payload->data());
        FUZZ_CHECK(text.data() >= begin && text.data() + text.size() <= begin + g_payload->length());
    }
    return text;
}

int slotOf(std::string_view time)
{
    int slot = TimeSlot(inside(time).data(), time.size());
    FUZZ_CHECK(time.size() != 0 || slot == 0);
    return slot;
}

uint64_t viewEverything(const PayloadView& payload)
{
    g_payload = &payload;
    uint64_t sum = 0;
    ActionView action(payload);
    sum += action.hasHeader() + action.hasTail() + action.userCrc() + action.groupCrc() + action.hostIp() +
           action.word24() + action.servCrc() + action.appCrc() + action.privateType() + uint32_t(action.netAction()) +
           action.index1() + action.index2() + action.index3() + action.index4() + uint32_t(slotOf(action.timeOfDay()));
    sum += inside(action.mText1()).size() + action.mNumber1() + inside(action.mText2()).size() + action.mNumber2() +
           action.mContentLength() + inside(action.mContent()).size();
    sum += action.cNumber() + action.cSmall() + action.cContentLength() + inside(action.cContent()).size();
    sum += action.oSmall1() + action.oSmall2() + action.oSmall3() + inside(action.oText()).size() +
           action.oContentLength() + inside(action.oContent()).size();
    sum += action.puSmall() + inside(action.puText()).size() + action.puContentLength() +
           inside(action.puContent()).size();

    TrafficView traffic(payload);
    sum += traffic.userCrc() + traffic.groupCrc() + traffic.hostIp() + traffic.word24() + traffic.servCrc() +
           traffic.appCrc() + traffic.lineNo() + traffic.upStreamFlux() + traffic.downStreamFlux() +
           uint32_t(slotOf(traffic.timeOfDay()));

    OnlineTimeView online(payload);
    sum += online.userCrc() + online.groupCrc() + online.hostIp() + online.servCrc() + online.appCrc() +
           online.number32() + online.number36() + online.seconds() + uint32_t(slotOf(online.timeOfDay())) +
           online.contentLength() + inside(online.content()).size();

    RecordWView w(payload);
    sum += inside(w.text()).size() + w.small108() + uint8_t(w.signed110()) + uint8_t(w.signed111()) + w.number112() +
           w.number116() + w.small120() + w.small122() + inside(w.lastText()).size();

    RecordIView i(payload);
    sum += i.number() + i.eventTime() + inside(i.text1()).size() + inside(i.text2()).size() + inside(i.text3()).size();
    for (unsigned n = 0; n <= record_i::kNumberCount; ++n)
        sum += i.numberAt(n) + i.smallAt(n);

    RecordSView s(payload);
    sum += inside(s.text1()).size() + inside(s.text2()).size() + inside(s.text3()).size();
    for (unsigned n = 0; n <= record_s::kNumberCount; ++n)
        sum += s.numberAt(n);

    RecordQView q(payload);
    sum += q.counter1() + q.counter2() + uint32_t(slotOf(q.timeOfDay()));
    for (unsigned n = 0; n <= record_q::kNumberCount; ++n)
        sum += q.numberAt(n);

    sum += q.firstWord() + q.secondWord() + q.thirdWord();
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    if (size > logstore::kMaxBlockSize)
        return 0;
    volatile uint64_t sink = 0;
    uint32_t position = 0;
    RecordFrame frame;
    while (frameAt(data, uint32_t(size), position, frame) == FrameStatus::Ok) {
        uint32_t type = frame.header.type;
        (void)hasLayout(type);
        (void)isActionType(type);
        (void)tableLetterOf(type);
        sink = sink + viewEverything(PayloadView(frame.payload, frame.header.length));
        position = frame.next;
    }
    // The whole input as one payload as well, so short and odd lengths come up without framing.
    sink = sink + viewEverything(PayloadView(size ? data : nullptr, uint32_t(size)));
    return 0;
}
