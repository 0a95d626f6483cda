// SPDX-License-Identifier: MIT
#pragma once
// Every public header of the document object model.

#include <norvex/dom/attr.h>
#include <norvex/dom/character_data.h>
#include <norvex/dom/document.h>
#include <norvex/dom/document_fragment.h>
#include <norvex/dom/document_type.h>
#include <norvex/dom/element.h>
#include <norvex/dom/entity.h>
#include <norvex/dom/exceptions.h>
#include <norvex/dom/named_node_map.h>
#include <norvex/dom/node.h>
#include <norvex/dom/node_list.h>
#include <norvex/dom/node_memory.h>
#include <norvex/dom/processing_instruction.h>
#include <norvex/dom/tree_walker.h>
