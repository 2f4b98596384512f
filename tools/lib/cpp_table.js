"use strict";
// Shared by the table generators: a C++ array of string views, wrapped at 100 columns.
exports.stringViewArray = (name, items) => {
    let out = `constexpr std::string_view ${name}[] = {\n`;
    let line = "   ";
    for (const text of items) {
        const item = ` "${text}",`;
        if (line.length + item.length > 100) {
            out += line + "\n";
            line = "   ";
        }
        line += item;
    }
    return out + line + "\n};\n";
};
