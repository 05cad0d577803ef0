// What a form publishes by name: its control fields and its event
// handlers. The form description refers to both by these names.
#pragma once

#include <map>
#include <string>

#include "framework/SysUtils.h"
#include "TComponent.h"

class TControl;

class TPublished {
public:
    explicit TPublished(const std::map<std::string, TControl*>& controls) : controls_(controls) {}

    // Points field at the control of that name; an Exception when there is
    // none of that class, so a form and its description cannot disagree.
    template <class Control>
    void Field(const std::string& name, Control*& field) {
        field = dynamic_cast<Control*>(Find(name));
        if (field == nullptr) throw Exception("フォームに " + name + " がありません");
    }

    void Method(const std::string& name, TNotifyEvent handler) { notifyEvents_[name] = std::move(handler); }
    void Method(const std::string& name, TCloseQueryEvent handler) { closeQueryEvents_[name] = std::move(handler); }

    TNotifyEvent NotifyEvent(const std::string& name) const;
    TCloseQueryEvent CloseQueryEvent(const std::string& name) const;

private:
    TControl* Find(const std::string& name) const;

    const std::map<std::string, TControl*>& controls_;
    std::map<std::string, TNotifyEvent> notifyEvents_;
    std::map<std::string, TCloseQueryEvent> closeQueryEvents_;
};
