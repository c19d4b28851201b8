// VTK's error and warning messages as failures of the tool: VTK would
// otherwise only print them (the legacy reader merely warns about a section
// that ends early). Messages still reach standard error, hence the log.
#pragma once

#include "WorkFolder.h"

#include <vtkNew.h>
#include <vtkOutputWindow.h>

#include <cctype>
#include <iostream>
#include <string>

namespace pyvista_tool {

// Keeps the first error or warning that VTK reports.
class MessageCapture : public vtkOutputWindow {
public:
    static MessageCapture* New() { return new MessageCapture; }
    void DisplayErrorText(const char* text) override { keep(text); }
    void DisplayWarningText(const char* text) override { keep(text); }
    void DisplayGenericWarningText(const char* text) override { keep(text); }
    std::string First;

private:
    void keep(const char* text)
    {
        const std::string message = text ? text : "";
        std::cerr << message;
        if (First.empty())
            First = message.empty() ? "unknown VTK failure" : message;
    }
};

// Installs the capture for the life of the object; check() throws the first
// message since construction, prefixed with what.
class VtkMessages {
public:
    VtkMessages() { vtkOutputWindow::SetInstance(capture_); }
    ~VtkMessages() { vtkOutputWindow::SetInstance(nullptr); }
    void check(const std::string& what)
    {
        if (!capture_->First.empty())
            throw ToolError(what + ": " + trimmed(capture_->First));
    }

private:
    static std::string trimmed(std::string text)
    {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        return text;
    }
    vtkNew<MessageCapture> capture_;
};

} // namespace pyvista_tool
