#pragma once
// Parts of a window that are made when first wanted rather than at start: a tab
// page the user may never open costs nothing until it is opened.

#include <functional>
#include <utility>

class QWidget;

// A pointer to a control of such a part. Every use builds the part first, so
// code and callers reach the control as they would a control made at start.
template <class T> class BuiltOnUse {
public:
    explicit BuiltOnUse(std::function<void()> build) : build_(std::move(build)) {}
    BuiltOnUse(const BuiltOnUse&) = delete;
    BuiltOnUse& operator=(const BuiltOnUse&) = delete;

    // Set by the part's builder.
    BuiltOnUse& operator=(T* made) {
        made_ = made;
        return *this;
    }
    T* get() const {
        if (!made_ && build_) {
            // Once only, and not again from within the builder.
            std::exchange(build_, nullptr)();
        }
        return made_;
    }
    T* operator->() const { return get(); }
    operator T*() const { return get(); }
    // Whether the part has been made, without making it.
    bool isBuilt() const { return made_ != nullptr; }

private:
    mutable std::function<void()> build_;
    T* made_ = nullptr;
};

// Runs `build` just before `page` is first shown, once; the controls it puts
// into the page's layout are shown with the page.
void buildOnFirstShow(QWidget* page, std::function<void()> build);
