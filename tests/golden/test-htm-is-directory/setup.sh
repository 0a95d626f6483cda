# SPDX-License-Identifier: MIT
mkdir test.htm
