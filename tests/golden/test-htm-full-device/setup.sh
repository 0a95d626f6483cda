# SPDX-License-Identifier: MIT
ln -s /dev/full test.htm
