#pragma once
// The SQL text of a query dataset as a list of lines, edited in place (Clear, Add); every
// change is reported so the dataset can rebuild its parameters.
#include <functional>
#include <string>
#include <vector>

class TRdaSQLLines {
  public:
    void Clear() {
        lines_.clear();
        Changed();
    }
    void Add(std::string line) {
        lines_.push_back(std::move(line));
        Changed();
    }
    // Replaces every line with the lines of text (split at CR LF or LF).
    void SetText(const std::string& text);
    // Each line followed by CR LF.
    std::string Text() const;
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::vector<std::string>& Lines() const { return lines_; }

    std::function<void()> OnChange;

  private:
    void Changed() {
        if (OnChange) OnChange();
    }
    std::vector<std::string> lines_;
};
