// placeholder until the COM server lands
