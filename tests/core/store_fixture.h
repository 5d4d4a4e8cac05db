// A registry store of its own in a temporary folder for each test, and fresh settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "settings/settings.h"

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qirn-core-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    UseStore(folder_ / "registry.sqlite");
    AppSettings = AppSettingsRecord{};
  }
  void TearDown() override {
    unsetenv("QIRN_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  void UseStore(const std::filesystem::path& file) {
    store_ = file;
    setenv("QIRN_REGISTRY", file.c_str(), 1);
  }
  // Writes one value under the settings key, as another tool might.
  static void Put(std::string_view name, const void* data, std::uint32_t size,
                  std::uint32_t type = reg::REG_DWORD) {
    reg::Key key;
    ASSERT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::RegSetValueEx(key.get(), name, type, data, size), reg::ERROR_SUCCESS);
    ASSERT_EQ(key.Close(), reg::ERROR_SUCCESS);
  }

  std::filesystem::path folder_;
  std::filesystem::path store_;
};
