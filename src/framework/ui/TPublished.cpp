/*
 * Resolves published names. A missing handler throws with its name in the message, while a missing
 * control comes back as nullptr, which Field turns into an Exception of its own after the cast to
 * the wanted class.
 */
#include "TPublished.h"

namespace {

template <class Event>
Event Lookup(const std::map<std::string, Event>& events, const std::string& name) {
    auto found = events.find(name);
    if (found == events.end()) throw Exception("ハンドラ " + name + " がありません");
    return found->second;
}

}  // namespace

TNotifyEvent TPublished::NotifyEvent(const std::string& name) const { return Lookup(notifyEvents_, name); }

TCloseQueryEvent TPublished::CloseQueryEvent(const std::string& name) const {
    return Lookup(closeQueryEvents_, name);
}

TControl* TPublished::Find(const std::string& name) const {
    auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second;
}
