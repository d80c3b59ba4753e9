#pragma once

#include <string>

// Stand-in for per-user registry values: the key "Software\Maker\Product" is the file
// <config folder>/Maker/Product.conf, one "name=value" per line. Empty when the file
// or the value is missing.
std::string ReadUserRegistryText(const std::string& key, const std::string& name);
// The file that holds the key's values.
std::string UserRegistryPath(const std::string& key);
