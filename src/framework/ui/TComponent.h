// The roots of the framework's class tree: what every event sender and
// every owner of a window is.
#pragma once

#include <functional>

class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner = nullptr) : owner_(Owner) {}
    TComponent* Owner() const { return owner_; }

    int Tag = 0;  // free for the program: the browse buttons are told apart by it

private:
    TComponent* owner_;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
