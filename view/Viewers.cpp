/*
 * Turns snapshots of the feed into WebSocket frames, by one set of rules for the project's page
 * and another for Foxglove clients. The server's loop calls due() and sends what it returns,
 * asking again once that is written; each call marks its frames as sent, so a result must not be
 * thrown away. heard() changes what the next due() may return. Both kinds keep the number of the
 * first scan they may still get, and comparing it with the newest scan's number tells whether
 * there is a new one and how many were missed. This state has no lock, so the calls belong on one
 * thread.
 */
#include "Viewers.h"

#include "Messages.h"

#include <Json.h>
#include <JsonText.h>
#include <LaserScan.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace view {

using json::JsonObject;

namespace {

// Sends the info first, then, on separate calls, a lost-block text and the scan it precedes.
// ready_ holds back those two, but not the info or the end.
class PageViewer : public Viewer {
public:
    PageViewer(std::shared_ptr<const std::string> info, const ScanFeed::Snapshot &now)
        : info_(std::move(info)), notesSeen_(now.notes) {
        // The scan at hand is the first it gets; nothing before counts as dropped.
        if (now.latest) nextNumber_ = now.latest->number();
    }

    std::string due(const ScanFeed::Snapshot &now, Clock::time_point) override {
        if (!infoSent_) {
            infoSent_ = true;
            return ws::frame(ws::kText, *info_);
        }
        if (ended_) return "";
        // Tested before ready_, so a page that has not asked for more still hears of the end.
        if (now.end) {
            ended_ = true;
            return ws::frame(ws::kText, encodeEnded(*now.end)) + ws::closeFrame(ws::kGoingAway, "the view ended");
        }
        if (!ready_ || !now.latest || nextNumber_ > now.latest->number()) return "";
        // Leaves ready_ set, so the next call can hand over the scan itself. Several losses since
        // the last text give only the latest one, and those counted before the page joined give
        // none.
        if (now.notes > notesSeen_ && now.note) {
            notesSeen_ = now.notes;
            return ws::frame(ws::kText, *now.note);
        }
        const uint64_t number = now.latest->number();
        // With 5 the first scan it may still get and 8 the newest, 5, 6 and 7 are dropped: 3 more,
        // and 9 is next.
        dropped_ += number - nextNumber_;
        nextNumber_ = number + 1;
        ready_ = false;
        // A copy, since the published message is shared between pages and each needs its own
        // dropped count in it.
        std::string scan = now.latest->pageMessage();
        // The message's field is 32 bits: it stays at its top rather than wrap.
        setDropped(scan, static_cast<uint32_t>(std::min<uint64_t>(dropped_, UINT32_MAX)));
        return ws::frame(ws::kBinary, scan);
    }

    void heard(const ws::Message &message) override {
        if (message.opcode == ws::kText && message.payload == "ready") ready_ = true;
    }

    bool ended() const override { return ended_; }
    uint64_t skipped() const override { return dropped_; }
    void passOver(const ScanFeed::Snapshot &now) override {
        if (ended_ || !now.latest || nextNumber_ > now.latest->number()) return;
        // The newest scan counts too, as it will not be sent: with 5 next and 8 newest this adds
        // 4, where due() would add 3. Moving nextNumber_ on keeps a second call from counting them
        // again.
        dropped_ += now.latest->number() + 1 - nextNumber_;
        nextNumber_ = now.latest->number() + 1;
    }

private:
    std::shared_ptr<const std::string> info_;
    bool infoSent_ = false;
    bool ready_ = true;
    bool ended_ = false;
    uint64_t nextNumber_ = 0;  // the first scan it may still get
    uint64_t notesSeen_;
    uint64_t dropped_ = 0;
};

// Lowest byte first whatever the host's own order: 258 as a uint32_t gives the bytes 2, 1, 0, 0.
template <class T>
void appendLe(std::string &out, T value) {
    for (size_t i = 0; i < sizeof value; ++i)
        out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
}

// The Foxglove WebSocket protocol's server-to-client binary opcode for a
// message on a subscription.
constexpr uint8_t kMessageData = 0x01;

// Needs no request for each scan: the pace is set by the loop, which asks again only after the
// last frames are written. Before a subscription only the greeting and the end go out.
class FoxgloveViewer : public Viewer {
public:
    FoxgloveViewer(const std::string &name, const std::string &device) {
        greeting_ = ws::frame(ws::kText, JsonObject()
                                             .text("op", "serverInfo")
                                             .text("name", name)
                                             .raw("capabilities", "[]")
                                             .raw("supportedEncodings", "[]")
                                             .raw("metadata", JsonObject().text("device", device).json())
                                             .json());
        const std::string channel = JsonObject()
                                        .number("id", kLaserScanChannel)
                                        .text("topic", kLaserScanTopic)
                                        .text("encoding", "json")
                                        .text("schemaName", foxglove::kLaserScanSchemaName)
                                        .text("schema", foxglove::laserScanJsonSchema())
                                        .text("schemaEncoding", "jsonschema")
                                        .json();
        greeting_ +=
            ws::frame(ws::kText, JsonObject().text("op", "advertise").raw("channels", "[" + channel + "]").json());
    }

    std::string due(const ScanFeed::Snapshot &now, Clock::time_point at) override {
        if (!greeting_.empty()) return std::move(greeting_);
        if (ended_) return "";
        std::string frames;
        if (subscription_ >= 0 && now.latest && nextNumber_ <= now.latest->number()) {
            const uint64_t number = now.latest->number();
            // The first scan of a subscription has no earlier one to measure from: subscribing
            // when 9 is the newest gives 9 and counts none before it. If 12 is the next one sent,
            // 10 and 11 are counted.
            if (counting_) skipped_ += number - nextNumber_;
            counting_ = true;
            nextNumber_ = number + 1;
            frames = scanFrame(*now.latest);
        }
        if (now.end) {
            // Its last scan and its last count, whatever the time, then why.
            ended_ = true;
            if (skipped_ > skippedTold_) frames += skippedStatus(at);
            frames += ws::frame(ws::kText, status(2, *now.end, nullptr));
            return frames + ws::closeFrame(ws::kGoingAway, *now.end);
        }
        // toldAt_ means nothing before the first warning, hence toldOnce_. A count that grows 0.3
        // s after a warning has to wait, and the text then gives the total reached by that time.
        if (skipped_ > skippedTold_ && (!toldOnce_ || at - toldAt_ >= kSkippedStatusEvery)) frames += skippedStatus(at);
        return frames;
    }

    void heard(const ws::Message &message) override {
        if (message.opcode != ws::kText) return;  // no client publishing
        try {
            const json::Value request = json::parse(message.payload);
            const std::string &op = request.at("op").string;
            if (op == "subscribe") {
                for (const json::Value &each : request.at("subscriptions").array)
                    if (each.at("channelId").number == kLaserScanChannel)
                        subscription_ = static_cast<int64_t>(each.at("id").number);
            } else if (op == "unsubscribe") {
                for (const json::Value &id : request.at("subscriptionIds").array)
                    if (static_cast<int64_t>(id.number) == subscription_) {
                        subscription_ = -1;
                        counting_ = false;  // what comes before a new subscription is not its
                    }
            }
        } catch (const json::ParseError &) {
            // A request it cannot read changes nothing.
        }
    }

    bool ended() const override { return ended_; }
    uint64_t skipped() const override { return skipped_; }
    void passOver(const ScanFeed::Snapshot &now) override {
        // Outside a subscription, or before its first scan, nothing counts as skipped, just as in
        // due().
        if (ended_ || subscription_ < 0 || !counting_ || !now.latest || nextNumber_ > now.latest->number()) return;
        skipped_ += now.latest->number() + 1 - nextNumber_;
        nextNumber_ = now.latest->number() + 1;
    }

private:
    static std::string status(int level, const std::string &message, const char *id) {
        JsonObject object;
        object.text("op", "status").number("level", level).text("message", message);
        if (id != nullptr) object.text("id", id);
        return object.json();
    }

    // Records the count as told while making the frame, so a caller has to send what it gets.
    std::string skippedStatus(Clock::time_point at) {
        skippedTold_ = skipped_;
        toldOnce_ = true;
        toldAt_ = at;
        const std::string message = "this client skipped " + std::to_string(skipped_) +
                                    " scan(s) so far: newer ones came while it was still taking an earlier one, "
                                    "and only the newest is sent";
        return ws::frame(ws::kText, status(1, message, kSkippedStatusId));
    }

    std::string scanFrame(const ScanFeed::Published &scan) const {
        const std::string &json = scan.laserScanJson();
        std::string payload;
        // The 13 bytes ahead of the JSON are 1 of opcode, 4 of subscription id and 8 of time.
        payload.reserve(13 + json.size());
        payload += static_cast<char>(kMessageData);
        appendLe<uint32_t>(payload, static_cast<uint32_t>(subscription_));
        appendLe<uint64_t>(payload, scan.laserScanTime());
        payload += json;
        return ws::frame(ws::kBinary, payload);
    }

    std::string greeting_;  // serverInfo and advertise, until sent
    bool ended_ = false;
    int64_t subscription_ = -1;
    bool counting_ = false;  // given a scan on this subscription
    uint64_t nextNumber_ = 0;
    uint64_t skipped_ = 0;
    uint64_t skippedTold_ = 0;  // in its last warning
    bool toldOnce_ = false;
    Clock::time_point toldAt_;
};

}  // namespace

std::unique_ptr<Viewer> pageViewer(std::shared_ptr<const std::string> info, const ScanFeed::Snapshot &now) {
    return std::make_unique<PageViewer>(std::move(info), now);
}

std::unique_ptr<Viewer> foxgloveViewer(const std::string &name, const std::string &device) {
    return std::make_unique<FoxgloveViewer>(name, device);
}

}  // namespace view
