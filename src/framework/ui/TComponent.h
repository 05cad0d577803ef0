// The roots of the framework's class tree: what every event sender and
// every owner of a window is.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

class TControl;
// Files dragged from Explorer and dropped on Target (a control of the form,
// or nullptr for the form itself); their paths in UTF-8, in the order given.
using TDropFilesEvent = std::function<void(TControl* Target, const std::vector<std::string>& Paths)>;
