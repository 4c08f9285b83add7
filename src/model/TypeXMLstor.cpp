/*
 * Reads each Device into a fresh local TTypeListV4 and hands it to ReplaceAll only after the loop,
 * so an exception thrown while reading any element skips the swap and the caller's list stays
 * untouched. Children the code treats as optional are probed with pugi's own child(), which yields
 * an empty node when absent.
 */
#include "model/TypeXMLstor.h"

#include "model/TypeListV4.h"
#include "model/XmlSupport.h"

#include <QIODevice>

namespace mervalo {

namespace {

std::unique_ptr<TPomRegV4> ReadInReg(const TXmlSource &src, const pugi::xml_node &node)
{
    auto reg = std::make_unique<TPomRegV4>();
    reg->RegId = src.AttrInt(node, "IDReg");
    reg->Name = src.ChildText(node, "Name");
    reg->PhUnit = src.ChildText(node, "PhUnit");
    const pugi::xml_node r = src.Child(node, "Reg");
    reg->Register = src.AttrInt(r, "Register");
    // A RegType text outside the table gives RegCode::Unknown, which SetRegType turns into a count
    // of 1.
    reg->SetRegType(RegTypeFromText(src.ChildText(r, "RegType")));
    // SpcFnc and Status are optional: an absent element leaves SpcFnc 0, StatReg -1 and
    // StatRegMask 0 as the class initialises them.
    if (r.child("SpcFnc"))
        reg->SpcFnc = src.ChildInt(r, "SpcFnc");
    if (const pugi::xml_node st = node.child("Status")) {
        reg->StatReg = src.AttrInt(st, "StatReg");
        reg->StatRegMask = src.ChildInt(st, "StatRegM");
    }
    reg->Multiplier = src.ChildNumber(node, "Multiplier");
    const pugi::xml_node p = src.Child(node, "Point");
    reg->IsProgPoint = src.ChildBool(p, "IsProgPoint");
    reg->PointReg = src.ChildInt(p, "PointReg");
    reg->PointRegMask = src.ChildInt(p, "PointRegM");
    reg->PointValue = src.ChildInt(p, "PointValue");
    reg->CanChange = src.ChildBool(p, "CanChange");
    return reg;
}

std::unique_ptr<TOutRegV4> ReadOutReg(const TXmlSource &src, const pugi::xml_node &node)
{
    auto reg = std::make_unique<TOutRegV4>();
    reg->RegId = src.AttrInt(node, "IDReg");
    const pugi::xml_node r = src.Child(node, "Reg");
    reg->Register = src.AttrInt(r, "Register");
    reg->SetRegType(RegTypeFromText(src.ChildText(r, "RegType")));
    const pugi::xml_node p = src.Child(node, "Point");
    reg->IfPoint = src.ChildBool(p, "IfPoint");
    reg->PointReg = src.ChildInt(p, "PointReg");
    reg->PointRegMask = src.ChildInt(p, "PointRegM");
    return reg;
}

}  // namespace

void TtypeXMLstor::Load(const QByteArray &document, TTypeListV4 &types)
{
    TXmlSource src(document);
    TTypeListV4 loaded;
    for (const pugi::xml_node dev : src.Root().children("Device")) {
        // The constructor has already added the three built-in errors, so the document's errors
        // follow them in numbering.
        auto type = std::make_unique<TTypeV4>(src.AttrInt(dev, "id"));
        type->DevCode = src.ChildInt(dev, "MBusID");
        type->CodeMask = src.ChildInt(dev, "MBusIDM_ORA");
        type->Name = src.ChildText(dev, "Name");
        // The type is added before its registers are read; the returned pointer stays valid
        // because the list's shared pointer owns the type.
        TTypeV4 *t = loaded.Add(std::move(type));
        for (const pugi::xml_node in : dev.children("inUnit"))
            t->AddInReg(ReadInReg(src, in));
        for (const pugi::xml_node out : dev.children("outUnit"))
            t->AddOutReg(ReadOutReg(src, out));
        for (const pugi::xml_node err : src.Child(dev, "Errors").children("Error")) {
            t->AddError(src.ChildInt(err, "ErrCode"), src.ChildInt(err, "ErrCodeM_OR"), src.ChildText(err, "Desc"));
        }
    }
    types.ReplaceAll(loaded);
}

void TtypeXMLstor::Load(QIODevice &stream, TTypeListV4 &types)
{
    // The whole stream is read into memory first; a stream that yields nothing is handed on as an
    // empty document.
    Load(stream.readAll(), types);
}

}  // namespace mervalo
