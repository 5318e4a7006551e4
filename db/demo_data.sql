-- Demo data: one unit with an administrator (password demo123, for the
-- demo only) and a few assets in each asset table.

INSERT INTO dmdv (ma_dv2, ten_dv2, TEN1, TEN2)
  VALUES ('DV01', 'Phòng Tài chính', 'Sở Tài chính tỉnh Lâm Đồng', 'Phòng Quản lý Công sản');
INSERT INTO dmdv (ma_dv2, ten_dv2, TEN1, TEN2)
  VALUES ('DV02', 'Phòng Hành chính', 'Sở Tài chính tỉnh Lâm Đồng', 'Văn phòng Sở');

INSERT INTO USERS (USERID, ma_Dv2, USERNAME, USERPASS, HO_TEN, USERADMIN, DEV)
  VALUES (1, 'DV01', 'ADMIN', 'demo123', 'Nguyễn Văn Quản Trị', 1, 0);
INSERT INTO USERS (USERID, ma_Dv2, USERNAME, USERPASS, HO_TEN, USERADMIN, DEV)
  VALUES (2, 'DV01', 'KETOAN', 'demo123', 'Trần Thị Kế Toán', 0, 0);

INSERT INTO TS_DAT (MA_TS0, MA_DV2, TEN_TS, GIA_TRI, NGAY_SD, DIEN_TICH)
  VALUES (1, 'DV01', 'Đất trụ sở số 12 Trần Phú', 12500000000.00, '2010-05-20', 1250.50);
INSERT INTO TS_DAT (MA_TS0, MA_DV2, TEN_TS, GIA_TRI, NGAY_SD, DIEN_TICH)
  VALUES (2, 'DV01', 'Đất kho lưu trữ', 3200000000.00, '2015-09-01', 640.00);

INSERT INTO TS_NHA (MA_TS0, MA_DV2, TEN_TS, GIA_TRI, NGAY_SD, SO_TANG)
  VALUES (1, 'DV01', 'Nhà làm việc chính', 8700000000.00, '2011-01-15', 4);

INSERT INTO TS_OTO (MA_TS0, MA_DV2, TEN_TS, GIA_TRI, NGAY_SD, BIEN_SO)
  VALUES (1, 'DV01', 'Xe ô tô 7 chỗ Toyota Innova', 850000000.00, '2018-03-12', '49A-123.45');
INSERT INTO TS_OTO (MA_TS0, MA_DV2, TEN_TS, GIA_TRI, NGAY_SD, BIEN_SO)
  VALUES (2, 'DV01', 'Xe bán tải Ford Ranger', 720000000.00, '2020-07-30', '49C-678.90');

INSERT INTO TS_KHAC (MA_TS0, MA_DV2, TEN_TS, GIA_TRI, NGAY_SD, GHI_CHU)
  VALUES (1, 'DV01', 'Máy phát điện dự phòng', 150000000.00, '2019-11-05', 'Đặt tại tầng hầm');

ALTER SEQUENCE GEN_ID_TS RESTART WITH 100;
