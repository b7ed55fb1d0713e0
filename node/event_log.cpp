#include "event_log.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace node {
namespace {

std::string utcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char withMillis[48];
    std::snprintf(withMillis, sizeof withMillis, "%s.%03dZ", text, static_cast<int>(millis));
    return withMillis;
}

void writeWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

std::string logLine(const InstanceEvent& event) {
    std::string line = std::string("lorvane-node: ") + eventName(event.event) + " " + event.instance;
    if (!event.peer.empty())
        line += (event.event == Event::Received ? " from " : " to ") + event.peer;
    if (!event.reason.empty()) line += " (" + event.reason + ")";
    return line + "\n";
}

std::string auditLine(const InstanceEvent& event) {
    nlohmann::json line = {{"time", utcNow()}, {"event", eventName(event.event)}, {"instance", event.instance}};
    if (!event.peer.empty()) line[event.event == Event::Received ? "from" : "to"] = event.peer;
    if (!event.reason.empty()) line["reason"] = event.reason;
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

const char* eventName(Event event) {
    switch (event) {
        case Event::Received: return "received";
        case Event::Cleaned: return "cleaned";
        case Event::Quarantined: return "quarantined";
        case Event::Delivered: return "delivered";
        case Event::Retried: return "retried";
    }
    return "?";
}

bool EventLog::open(int folder, const std::string& name) {
    audit_.reset(::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    return audit_.valid();
}

void EventLog::record(const InstanceEvent& event) {
    const std::string line = logLine(event);
    const std::string json = auditLine(event);
    const std::lock_guard<std::mutex> lock(mutex_);
    writeWhole(STDERR_FILENO, line);
    if (audit_) writeWhole(audit_.get(), json);
}

void EventLog::say(const std::string& text) { writeWhole(STDERR_FILENO, "lorvane-node: " + text + "\n"); }

}  // namespace node
