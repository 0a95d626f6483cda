ln -s /dev/full test.htm
