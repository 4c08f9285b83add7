#pragma once
// The demo installation (types and definitions) loaded into a fresh root in a folder named
// after the running test.

#include "model/MainDBParamsV4.h"
#include "model/ModelFixtures.h"
#include "model/TypeXMLstor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <memory>

namespace mervalo::test {

inline std::unique_ptr<TMainDBParamsV4> LoadDemoRoot(TTypeListV4 &types) {
    TtypeXMLstor::Load(ReadResource("demo/types.xml"), types);
    auto root = std::make_unique<TMainDBParamsV4>(
        FreshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())), types);
    root->MainDB.Load(*root, ReadResource("demo/main.xml"));
    return root;
}

}  // namespace mervalo::test
