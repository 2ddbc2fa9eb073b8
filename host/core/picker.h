#pragma once
// The file and folder picker, answered asynchronously on the loop thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace pivoine {

struct PickerFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct PickerRequest {
    bool directory = false;
    bool multiple = false;
    std::string title;
    std::optional<std::string> default_path;
    std::vector<PickerFilter> filters;
};

class Picker {
public:
    virtual ~Picker() = default;
    // Answers the chosen absolute path, or std::nullopt when the teacher cancels.
    using Done = std::function<void(Result<std::optional<std::string>>)>;
    virtual void pick(const PickerRequest& request, Done done) = 0;
};

}  // namespace pivoine
